#pragma once
// The process-wide pool of video buffers, made at media library start-up and destroyed at
// tear-down.

#include "media/buffers/object_pool.h"
#include "media/video/video_buffer.h"

namespace media {

// The pool while the media library runs; null before start-up and after tear-down.
ObjectPool<VideoBuffer>* GetVideoBufferPool() noexcept;

}  // namespace media
