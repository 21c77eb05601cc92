/*
 * Keeps the one pool pointer in an atomic: start-up publishes the pool, tear-down swaps in null
 * before deleting it, and lookups hand out the pointer without ownership.
 */
#include "media/buffers/audio_buffer_pool.h"

#include <atomic>

#include "media/impl/library_steps.h"

namespace media {
namespace {

constinit std::atomic<ObjectPool<AudioBuffer>*> g_audioBufferPool{nullptr};

}  // namespace

namespace impl {

// A repeated call keeps the existing pool; a failed allocation leaves the pointer null.
void StartAudioBufferPool() noexcept {
  if (g_audioBufferPool.load() == nullptr) g_audioBufferPool.store(new (std::nothrow) ObjectPool<AudioBuffer>());
}

void StopAudioBufferPool() noexcept { delete g_audioBufferPool.exchange(nullptr); }

}  // namespace impl

ObjectPool<AudioBuffer>* GetAudioBufferPool() noexcept { return g_audioBufferPool.load(); }

}  // namespace media
