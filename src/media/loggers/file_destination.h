#pragma once
// A byte sink for one open file: the audio logger hands each log file's bytes to one, and
// deleting it finishes and closes the file. A write either lands whole or leaves the file as it
// was before it (what a failing disk took of it is cut off again), so the file always ends
// after the last whole write. No lock: one thread at a time.

#include <cstdint>

namespace cmn {

class IFileDestination {
 public:
  virtual ~IFileDestination() = default;
  // True when all `size` bytes were written; false leaves none of them in the file.
  virtual bool Write(const void* data, uint64_t size) = 0;
  // True when the file's buffers reached the disk.
  virtual bool Flush() = 0;
  // Whether the file was opened (for a WAVE file: with its header written).
  virtual bool IsOpen() const = 0;
  // The system error code of the last call that failed (the open included); 0 when none has.
  virtual uint32_t GetLastError() const = 0;

 protected:
  IFileDestination() = default;
  IFileDestination(const IFileDestination&) = delete;
  IFileDestination& operator=(const IFileDestination&) = delete;
};

}  // namespace cmn
