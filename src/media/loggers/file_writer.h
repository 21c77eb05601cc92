#pragma once
// The plain file destination (raw and MP3 log files): creates the file, or empties an existing
// one, through the process's file layer and writes the bytes as they come. A write that fails
// (a full disk, an I/O error, a short write) is cut off the file again, so the file ends after
// the last whole write: an MP3 stream never holds half a frame. A file that cannot be created
// leaves a writer that refuses every call. Nothing is logged; the caller reads GetLastError.

#include <cstdint>
#include <memory>
#include <string>

#include "media/loggers/file_destination.h"

namespace fs {
class IFile;
}

namespace media {

class FileWriter final : public cmn::IFileDestination {
 public:
  // Opens `path` for writing only, create-always, shared for reading.
  explicit FileWriter(const std::wstring& path);
  // Closes the file when one is open.
  ~FileWriter() override;

  bool IsOpen() const noexcept override { return _file != nullptr; }
  uint32_t GetLastError() const noexcept override { return _lastError; }

  // False without a file, and on a failed or short write, whose bytes are then cut off again.
  bool Write(const void* data, uint64_t size) override;
  // False without a file, when the flush fails, or while a failed write's bytes cannot be cut off.
  bool Flush() override;
  // False without a file, or while a failed write's bytes cannot be cut off.
  bool Finish() override;
  uint64_t GetDataBytes() const noexcept override { return _end; }
  uint64_t GetStatedDataBytes() const noexcept override { return _end; }
  fs::FilePlace Locate() noexcept override;

 private:
  std::unique_ptr<fs::IFile> _file;
  // The bytes of the whole writes: where the file ends.
  uint64_t _end = 0;
  // A failed write's bytes could not be cut off yet: done before the next write.
  bool _cutPending = false;
  uint32_t _lastError = 0;
};

}  // namespace media
