#include "media/video/video_buffer_ptr.h"

#include <utility>

#include "media/video/video_buffer_pool.h"

namespace media {

VideoBufferPtr::VideoBufferPtr(std::unique_ptr<VideoBuffer> buffer) noexcept {
  if (!buffer) return;
  try {
    std::shared_ptr<VideoBuffer>::operator=(std::shared_ptr<VideoBuffer>(std::move(buffer)));
  } catch (...) {
    // The buffer was deleted with its failed shared pointer; the handle stays empty.
  }
}

VideoBufferPtr CreateVideoBuffer(const VideoFormatPtr& format, int32_t kind) noexcept {
  if (!format || !format->IsValid()) return {};
  uint64_t bytes = 0;
  switch (static_cast<VideoBufferKind>(kind)) {
    case VideoBufferKind::Compressed:
      if (!format->IsCompressed()) return {};
      break;
    case VideoBufferKind::RawEmpty:
      if (!format->IsRaw()) return {};
      break;
    case VideoBufferKind::RawFrame:
      if (!format->IsRaw()) return {};
      bytes = format->GetFrameSize();
      break;
    default:
      break;
  }
  const ObjectPool<VideoBuffer>* pool = GetVideoBufferPool();
  if (pool == nullptr) return {};
  // Wrapped at once, so that a failing set-up deletes the buffer.
  VideoBufferPtr buffer(pool->Get());
  if (buffer && (!buffer->SetFormat(format) || !buffer->Allocate(bytes))) buffer.reset();
  return buffer;
}

}  // namespace media
