/*
 * Gathers stream bytes until they form whole MPEG frames: Room gives space behind the held bytes,
 * WholeFrameBytes measures the frames ready at the front, and Remove moves the rest down.
 */
#include "media/loggers/whole_frame_splitter.h"

#include <cstring>

#include "media/codecs/mpeg/mpeg_frame_header.h"

namespace media::impl {

uint8_t* WholeFrameSplitter::Room(size_t capacity) {
  // What is held after the whole frames went is shorter than the longest frame.
  if (_storage.size() < _held + capacity) _storage.resize(capacity + MPEG::kMaxFrameBytes + _held);
  return _storage.data() + _held;
}

size_t WholeFrameSplitter::WholeFrameBytes() const noexcept {
  size_t whole = 0;
  while (whole + MPEG::kFrameHeaderBytes <= _held) {
    MPEG::FrameHeader header;
    // Without a readable header there is no length to split by, so everything held is released.
    if (!MPEG::ParseFrameHeader(_storage.data() + whole, header)) return _held;
    // With 1000 bytes held and 417-byte frames, 834 are whole and 166 wait.
    if (header.FrameLength > _held - whole) break;
    whole += header.FrameLength;
  }
  return whole;
}

void WholeFrameSplitter::Remove(size_t bytes) noexcept {
  if (bytes >= _held) {
    _held = 0;
    return;
  }
  std::memmove(_storage.data(), _storage.data() + bytes, _held - bytes);
  _held -= bytes;
}

}  // namespace media::impl
