/*
 * Keeps one byte string and one position, which plain reads, writes, seeks and SetEndOfFile share.
 * ReadAt and WriteAt move that position, run the plain call and put it back only on request. The
 * position may lie past the end: a read there succeeds with no bytes, and a write fills the gap
 * with zeros. Nothing here synchronises, so threads that share an object need their own lock.
 */
#pragma once
// An fs::IFile over bytes in memory, for parsing thousands of headers without touching the disk.
// Reads, writes, seeks and sizes behave as on a regular file; locks and times are not kept.

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/fs/ifs.h"

namespace test_support {

class MemoryFile final : public fs::IFile {
 public:
  explicit MemoryFile(std::string bytes) : _bytes(std::move(bytes)) {}

  const std::string& Bytes() const { return _bytes; }

  // Stays 0 even after a refused Seek, so a failure shows in the return value alone.
  uint32_t GetLastError() const noexcept override { return 0; }
  bool Close() noexcept override { return true; }
  bool Read(void* buffer, uint32_t count, uint32_t& done) noexcept override {
    // The end of the file is a short count, not an error: with 10 bytes, position 8 and a count of
    // 4, done is 2.
    done = _position < _bytes.size()
               ? static_cast<uint32_t>(std::min<uint64_t>(count, _bytes.size() - _position))
               : 0;
    // The clamp keeps the pointer within the string, or at its end, when the position lies beyond
    // it; done is 0 then.
    std::memcpy(buffer, _bytes.data() + std::min<uint64_t>(_position, _bytes.size()), done);
    _position += done;
    return true;
  }
  bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& done,
              bool keepPosition) noexcept override {
    const uint64_t saved = _position;
    _position = position;
    Read(buffer, count, done);
    // Otherwise the position stays after the last byte read.
    if (keepPosition) _position = saved;
    return true;
  }
  bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
    // Growing fills with zeros: 4 bytes, position 6 and a count of 2 give 8 bytes, with bytes 4
    // and 5 zero.
    if (_bytes.size() < _position + count) _bytes.resize(_position + count);
    std::memcpy(_bytes.data() + _position, buffer, count);
    _position += count;
    done = count;
    return true;
  }
  bool WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t& done,
               bool keepPosition) noexcept override {
    const uint64_t saved = _position;
    _position = position;
    Write(buffer, count, done);
    if (keepPosition) _position = saved;
    return true;
  }
  bool Flush() noexcept override { return true; }
  bool FlushData() noexcept override { return true; }
  bool Seek(int64_t distance, uint32_t origin, uint64_t& newPosition) noexcept override {
    const int64_t base = origin == fs::kSeekBegin     ? 0
                         : origin == fs::kSeekCurrent ? static_cast<int64_t>(_position)
                                                      : static_cast<int64_t>(_bytes.size());
    // A refused seek leaves the position as it was. Seeking past the end is allowed and does not
    // change the size.
    if (base + distance < 0) {
      newPosition = UINT64_MAX;
      return false;
    }
    _position = newPosition = static_cast<uint64_t>(base + distance);
    return true;
  }
  bool Seek(int64_t distance, uint32_t origin) noexcept override {
    uint64_t ignored;
    return Seek(distance, origin, ignored);
  }
  bool GetPosition(uint64_t& position) noexcept override {
    position = _position;
    return true;
  }
  bool GetSize(uint64_t& size) noexcept override {
    size = _bytes.size();
    return true;
  }
  bool SetEndOfFile() noexcept override {
    // Cuts the bytes at the position, or extends them with zeros when it lies past the end.
    _bytes.resize(_position);
    return true;
  }
  bool Lock(bool) noexcept override { return true; }
  bool TryLock(bool) noexcept override { return true; }
  bool Unlock() noexcept override { return true; }
  fs::FileTime GetModificationTime() noexcept override { return {}; }
  uint64_t GetModificationTimeRaw() noexcept override { return 0; }
  bool GetTimes(fs::FileTime&, fs::FileTime&, fs::FileTime&) noexcept override { return false; }
  bool GetTimesRaw(uint64_t&, uint64_t&, uint64_t&) noexcept override { return false; }

 private:
  std::string _bytes;
  uint64_t _position = 0;
};

}  // namespace test_support
