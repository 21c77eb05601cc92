#pragma once
// A FIFO of bytes over one growable store that is reused across calls and only grows: the
// buffered resampler's output queue. Writers reserve room behind the queued bytes, fill part of
// it and commit what they wrote. One thread at a time.

#include <cstdint>
#include <cstring>
#include <vector>

namespace dsp::impl {

class ByteQueue {
 public:
  uint64_t Size() const noexcept { return _end - _begin; }
  bool Empty() const noexcept { return _end == _begin; }
  const uint8_t* Data() const noexcept { return _bytes.data() + _begin; }
  // Bytes the store holds, queued or not.
  uint64_t Capacity() const noexcept { return _bytes.size(); }

  // Room for at least `bytes` right behind the queued bytes; may move the queued bytes, so
  // earlier pointers into the queue are invalid afterwards.
  uint8_t* Reserve(uint64_t bytes) {
    if (_bytes.size() - _end < bytes) {
      if (_begin > 0) {
        std::memmove(_bytes.data(), _bytes.data() + _begin, Size());
        _end -= _begin;
        _begin = 0;
      }
      if (_bytes.size() - _end < bytes) _bytes.resize(_end + bytes);
    }
    return _bytes.data() + _end;
  }
  // Appends `bytes` written into the reserved room.
  void Commit(uint64_t bytes) noexcept { _end += bytes; }
  // Removes `bytes` (at most Size()) from the front.
  void Consume(uint64_t bytes) noexcept {
    _begin += bytes;
    if (_begin == _end) _begin = _end = 0;
  }
  void Clear() noexcept { _begin = _end = 0; }

 private:
  std::vector<uint8_t> _bytes;
  uint64_t _begin = 0;
  uint64_t _end = 0;
};

}  // namespace dsp::impl
