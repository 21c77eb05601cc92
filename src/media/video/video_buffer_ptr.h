#pragma once
// The shared handle of a pooled video buffer, as media::AudioBufferPtr is for audio: copies share
// the buffer, the last one deletes it, and each handle holds a use of the media library. Any
// thread may copy and drop handles.

#include <cstdint>
#include <memory>

#include "media/impl/library_init_term.h"
#include "media/video/video_buffer.h"

namespace media {

class VideoBufferPtr : public impl::LibraryInitTerm, public std::shared_ptr<VideoBuffer> {
 public:
  VideoBufferPtr() noexcept = default;
  // Takes ownership of a buffer made by the pool.
  explicit VideoBufferPtr(std::unique_ptr<VideoBuffer> buffer) noexcept;
};

// What CreateVideoBuffer makes.
enum class VideoBufferKind : int32_t {
  Any = 0,         // any valid format, no bytes
  Compressed = 1,  // a compressed format, no bytes
  RawEmpty = 2,    // a raw format, no bytes
  RawFrame = 3,    // a raw format, the bytes of one frame
};

// A new buffer in the format (shared), of the kind; the empty handle for a missing or invalid
// format, a format of the wrong kind, or when memory runs out. Any other kind value acts as Any.
VideoBufferPtr CreateVideoBuffer(const VideoFormatPtr& format, int32_t kind) noexcept;

}  // namespace media
