/*
 * Keeps the process-wide pool behind an atomic pointer that the start step fills and the stop step
 * empties.
 */
#include "media/video/video_buffer_pool.h"

#include <atomic>

#include "media/impl/library_steps.h"

namespace media {
namespace {

constinit std::atomic<ObjectPool<VideoBuffer>*> g_videoBufferPool{nullptr};

}  // namespace

namespace impl {

void StartVideoBufferPool() noexcept {
  if (g_videoBufferPool.load() == nullptr) g_videoBufferPool.store(new (std::nothrow) ObjectPool<VideoBuffer>());
}

// The exchange leaves null behind, so a repeated stop deletes null, which does nothing.
void StopVideoBufferPool() noexcept { delete g_videoBufferPool.exchange(nullptr); }

}  // namespace impl

ObjectPool<VideoBuffer>* GetVideoBufferPool() noexcept { return g_videoBufferPool.load(); }

}  // namespace media
