#pragma once
// A byte sink for one open file: the audio logger hands each log file's bytes to one, and
// deleting it finishes and closes the file. No lock: one thread at a time.

#include <cstdint>

namespace cmn {

class IFileDestination {
 public:
  virtual ~IFileDestination() = default;
  // True when all `size` bytes were written.
  virtual bool Write(const void* data, uint64_t size) = 0;
  // True when the file's buffers reached the disk.
  virtual bool Flush() = 0;

 protected:
  IFileDestination() = default;
  IFileDestination(const IFileDestination&) = delete;
  IFileDestination& operator=(const IFileDestination&) = delete;
};

}  // namespace cmn
