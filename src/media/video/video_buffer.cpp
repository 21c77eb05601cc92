/*
 * Holds the bytes of one video frame with its format and time stamp. SetFormat comes first: it
 * shares the format, empties the data and restarts the time stamp at frame 0. Allocate then sizes
 * the bytes, and CopyFrom can fill them from a matching buffer. The data object is made on first
 * need and reused by later calls.
 */
#include "media/video/video_buffer.h"

#include <cstring>
#include <new>

namespace media {
namespace {

constinit impl::UsageCounterSlot g_liveVideoBuffers("VideoBuffer");

}  // namespace

int32_t GetLiveVideoBufferCount() noexcept { return g_liveVideoBuffers.Live(); }

VideoBuffer::VideoBuffer() noexcept : _usageCount(g_liveVideoBuffers) {}

bool VideoBuffer::SetFormat(const VideoFormatPtr& format) noexcept {
  if (!format || !format->IsValid()) {
    _timestamp.Clear();
    if (_data) _data->Resize(0);
    return false;
  }
  if (!_data) {
    _data = std::shared_ptr<AlignedMemoryBuffer>(new (std::nothrow) AlignedMemoryBuffer());
    if (!_data) return false;
  }
  _format = format;
  _data->Resize(0);
  _timestamp = {0, format->GetFrameRate()};
  return true;
}

bool VideoBuffer::Allocate(uint64_t bytes) noexcept {
  if (!_data) {
    _data = std::shared_ptr<AlignedMemoryBuffer>(new (std::nothrow) AlignedMemoryBuffer());
    if (!_data) return false;
  }
  // Where size_t is narrower than 64 bits, the cast alone would cut a large request down to a
  // small one that succeeds.
  return bytes <= SIZE_MAX && _data->Resize(static_cast<size_t>(bytes));
}

bool VideoBuffer::GetPicture(VideoCodecType& type, uint32_t& width, uint32_t& height) const noexcept {
  type = _format ? _format->GetCodecType() : VideoCodecType::Undefined;
  const bool complete = _timestamp.Base.IsValid() && _format && _format->IsValid() && _data;
  width = complete ? _format->GetWidth() : 0;
  height = complete ? _format->GetHeight() : 0;
  return complete;
}

void VideoBuffer::CopyFrom(const VideoBuffer& other) noexcept {
  VideoCodecType type;
  VideoCodecType otherType;
  uint32_t width;
  uint32_t height;
  uint32_t otherWidth;
  uint32_t otherHeight;
  GetPicture(type, width, height);
  other.GetPicture(otherType, otherWidth, otherHeight);
  // Incomplete buffers report 0 x 0 but keep their codec type, so two of them with the same type
  // match and the bytes are still copied. Format and time stamp are not touched.
  if (type != otherType || width != otherWidth || height != otherHeight) return;
  if (!other._data) {
    if (_data) _data->Resize(0);
    return;
  }
  const size_t size = other._data->GetSize();
  if (!Allocate(size) || size == 0) return;
  std::memcpy(_data->GetData(), other._data->GetData(), size);
}

MediaTime VideoBuffer::GetEndTimestamp() const noexcept {
  if (!_timestamp.Base.IsValid()) return {};
  // The base is the length of one frame: value 10 at {1, 25} starts at 0.40 s and ends at value
  // 11, 0.44 s.
  return {_timestamp.Value + 1, _timestamp.Base};
}

}  // namespace media
