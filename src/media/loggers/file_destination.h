#pragma once
// A byte sink for one open file: the audio logger hands each log file's bytes to one, and
// deleting it finishes and closes the file. A write either lands whole or leaves the file as it
// was before it (what a failing disk took of it is cut off again), so the file always ends
// after the last whole write. A file that describes its own data (a WAVE header) keeps that
// description close behind the data while it is written and never cuts data to match it.
// No lock: one thread at a time.

#include <cstdint>

#include "foundation/fs/file_place.h"

namespace cmn {

class IFileDestination {
 public:
  virtual ~IFileDestination() = default;
  // True when all `size` bytes were written; false leaves none of them in the file.
  virtual bool Write(const void* data, uint64_t size) = 0;
  // True when the file's buffers reached the disk.
  virtual bool Flush() = 0;
  // Puts the file in its finished state without flushing or closing it: what a failed write
  // left is cut off and a WAVE header states the data held. False, keeping the reason, when the
  // disk refuses; it may be tried again, and deleting the destination tries once more.
  virtual bool Finish() = 0;
  // The data bytes the file holds (after its header), and those its header on disk says; the
  // same for a file that does not describe itself.
  virtual uint64_t GetDataBytes() const = 0;
  virtual uint64_t GetStatedDataBytes() const = 0;
  // Whether the file was opened (for a WAVE file: with its header written).
  virtual bool IsOpen() const = 0;
  // The system error code of the last call that failed (the open included); 0 when none has.
  virtual uint32_t GetLastError() const = 0;
  // Where the open file stands against the path it was made at: deleted, or moved away with
  // its folder. In place when no file is open or the system cannot tell.
  virtual fs::FilePlace Locate() = 0;

 protected:
  IFileDestination() = default;
  IFileDestination(const IFileDestination&) = delete;
  IFileDestination& operator=(const IFileDestination&) = delete;
};

}  // namespace cmn
