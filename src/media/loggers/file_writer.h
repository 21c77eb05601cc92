#pragma once
// The plain file destination (raw and MP3 log files): creates the file, or empties an existing
// one, through the process's file layer and writes the bytes as they come. A file that cannot be
// created leaves a writer that refuses every call; nothing is logged.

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

  // Whether the file was opened.
  bool IsOpen() const noexcept { return _file != nullptr; }

  // False without a file, on a failed write and on a short one.
  bool Write(const void* data, uint64_t size) override;
  // False without a file or when the flush fails.
  bool Flush() override;

 private:
  std::unique_ptr<fs::IFile> _file;
};

}  // namespace media
