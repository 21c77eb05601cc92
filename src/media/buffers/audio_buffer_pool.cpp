#include "media/buffers/audio_buffer_pool.h"

#include <atomic>

#include "media/impl/library_steps.h"

namespace media {
namespace {

constinit std::atomic<ObjectPool<AudioBuffer>*> g_pool{nullptr};

}  // namespace

namespace impl {

void StartAudioBufferPool() noexcept {
  if (g_pool.load() == nullptr) g_pool.store(new (std::nothrow) ObjectPool<AudioBuffer>());
}

void StopAudioBufferPool() noexcept { delete g_pool.exchange(nullptr); }

}  // namespace impl

ObjectPool<AudioBuffer>* GetAudioBufferPool() noexcept { return g_pool.load(); }

}  // namespace media
