#pragma once
// The file-system layer over the system calls, and the handle table of the file and finder
// objects it makes. The process uses one instance (fs_instance.h); tests may make their own.
// Any thread: the table is guarded by a mutex that is never held during a file operation, and
// the last error is kept per thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/fs/ifs.h"

namespace fs {

class OsFileHandle;

class implFS final : public IFS {
 public:
  implFS() = default;
  // Objects still open are closed and detached (their owners still delete them).
  ~implFS() override;
  implFS(const implFS&) = delete;
  implFS& operator=(const implFS&) = delete;

  bool DeleteFile(std::string_view path) noexcept override;
  bool DeleteFile(std::wstring_view path) noexcept override;
  bool CopyFile(std::wstring_view source, std::wstring_view target,
                bool failIfExists) noexcept override;
  bool CopyFile(std::string_view source, std::string_view target,
                bool failIfExists) noexcept override;
  bool MoveFile(std::string_view source, std::string_view target, uint32_t flags) noexcept override;
  bool MoveFile(std::wstring_view source, std::wstring_view target,
                uint32_t flags) noexcept override;
  bool CreateDirectory(std::string_view path) noexcept override;
  bool CreateDirectory(std::wstring_view path) noexcept override;
  bool RemoveDirectory(std::string_view path) noexcept override;
  bool RemoveDirectory(std::wstring_view path) noexcept override;
  bool SetFileAttributes(std::string_view path, uint32_t attributes) noexcept override;
  bool SetFileAttributes(std::wstring_view path, uint32_t attributes) noexcept override;
  uint32_t GetFileAttributes(std::string_view path) noexcept override;
  uint32_t GetFileAttributes(std::wstring_view path) noexcept override;
  uint32_t GetLastError() const noexcept override;
  std::unique_ptr<IFile> OpenFile(std::string_view path, uint32_t flags,
                                  uint32_t attributes) noexcept override;
  std::unique_ptr<IFile> OpenFile(std::wstring_view path, uint32_t flags,
                                  uint32_t attributes) noexcept override;
  std::unique_ptr<IFileFinder> FindFirst(std::string_view folder,
                                         FindDataA& record) noexcept override;
  std::unique_ptr<IFileFinder> FindFirst(std::wstring_view folder,
                                         FindDataW& record) noexcept override;

  // The number of file and finder objects that hold a table slot.
  uint32_t GetOpenObjectCount() const noexcept;

 private:
  friend class OsFileHandle;

  // Enters an object in the table; its index, or kNoTableIndex when the table cannot grow.
  uint64_t Enter(OsFileHandle* object) noexcept;
  // Frees the object's slot.
  void Leave(OsFileHandle* object) noexcept;

  bool Succeed() noexcept;
  bool Fail(uint32_t code) noexcept;
  bool FailErrno(int err, const std::string& path) noexcept;
  // Converts a wide path argument; false (with the last error set) when it cannot be one.
  bool Native(std::wstring_view path, std::string& native) noexcept;

  mutable std::mutex _mutex;
  std::vector<OsFileHandle*> _table;  // a free slot is null
  uint64_t _hint = 0;                 // where the next free slot is sought first
  uint32_t _occupied = 0;
};

}  // namespace fs
