#pragma once
// An open file of the layer: a close-on-exec descriptor and the system path it was opened by.
// A file the open created has its folder synced at the first flush or at close.

#include <cstdint>
#include <string>

#include "foundation/fs/ifs.h"
#include "foundation/fs/posix/os_file_handle.h"

namespace fs {

class implFile final : public OsFileHandle, public IFile {
 public:
  implFile(implFS* owner, int fd, std::string path, bool created) noexcept;
  ~implFile() override;

  uint32_t GetLastError() const noexcept override { return _lastError; }
  // Sets the last error without a system call (the open's report of prior existence).
  void SetLastError(uint32_t code) noexcept { _lastError = code; }

  bool Close() noexcept override;
  bool Read(void* buffer, uint32_t count, uint32_t& done) noexcept override;
  bool ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& done,
              bool keepPosition) noexcept override;
  bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override;
  bool WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t& done,
               bool keepPosition) noexcept override;
  bool Flush() noexcept override;
  bool FlushData() noexcept override;
  void StartWriteBack() noexcept override;
  bool Seek(int64_t distance, uint32_t origin, uint64_t& newPosition) noexcept override;
  bool Seek(int64_t distance, uint32_t origin) noexcept override;
  bool GetPosition(uint64_t& position) noexcept override;
  bool GetSize(uint64_t& size) noexcept override;
  bool SetEndOfFile() noexcept override;
  bool Lock(bool exclusive) noexcept override;
  bool TryLock(bool exclusive) noexcept override;
  bool Unlock() noexcept override;
  FileTime GetModificationTime() noexcept override;
  uint64_t GetModificationTimeRaw() noexcept override;
  bool GetTimes(FileTime& created, FileTime& accessed, FileTime& modified) noexcept override;
  bool GetTimesRaw(uint64_t& created, uint64_t& accessed, uint64_t& modified) noexcept override;
  FilePlace Locate() noexcept override;

 private:
  // Reads or writes at the current position (offset < 0) or at `offset`, until the count is
  // done, the end of the file is reached (reads) or the system reports an error.
  bool Transfer(bool write, void* buffer, uint32_t count, int64_t offset, uint32_t& done) noexcept;
  bool SetLock(short type, bool wait) noexcept;
  // Syncs the folder of a file this object created, once.
  int SyncFolderIfCreated() noexcept;

  std::string _path;
  bool _folderSyncPending;
};

}  // namespace fs
