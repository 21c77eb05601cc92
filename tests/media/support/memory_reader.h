#pragma once
// A file reader (the byte view a media file gives its parsers) over bytes in memory, counting
// what is read, so that a parser's reads can be checked without a media file around it.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/interfaces/abstract_file_reader.h"

namespace test_support {

class MemoryReader final : public media::IAbstractFileReader {
 public:
  explicit MemoryReader(std::string bytes) : _bytes(std::move(bytes)) {}

  struct ReadCall {
    uint64_t position;
    uint32_t count;
  };

  void BeginRead() override {}
  void EndRead() override {}
  bool IsOpen() const override { return open; }
  bool Seek(int64_t offset, uint32_t origin, uint64_t& newPosition) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(_position) : int64_t(_bytes.size());
    if (!open || base + offset < 0) return false;
    _position = newPosition = uint64_t(base + offset);
    return true;
  }
  int64_t Tell() override { return open ? int64_t(_position) : -1; }
  bool Read(void* buffer, uint32_t count, uint32_t& done) override {
    done = 0;
    if (!open || failReads) return false;
    reads.push_back({_position, count});
    bytesRead += count;
    if (_position < _bytes.size()) done = uint32_t(std::min<uint64_t>(count, _bytes.size() - _position));
    std::memcpy(buffer, _bytes.data() + std::min<uint64_t>(_position, _bytes.size()), done);
    _position += done;
    return true;
  }

  bool open = true;
  bool failReads = false;
  std::vector<ReadCall> reads;
  uint64_t bytesRead = 0;

 private:
  std::string _bytes;
  uint64_t _position = 0;
};

}  // namespace test_support
