#pragma once
// Forwarding file layers for tests: ForwardingFS passes every call to another IFS and
// ForwardingFile every call to another IFile, so that a test derives from them, overrides only
// the calls it wants to fail, and installs its layer with ScopedFSOverride (fs_override.h).
//
//   class FullDisk : public fs::ForwardingFS {
//    public:
//     using ForwardingFS::ForwardingFS;
//     using ForwardingFS::OpenFile;  // the UTF-8 form stays visible
//     std::unique_ptr<fs::IFile> OpenFile(std::wstring_view path, uint32_t flags,
//                                         uint32_t attributes) noexcept override {
//       if (flags & fs::kOpenWrite) return FailOpen(platform::kErrorDiskFull);
//       return ForwardingFS::OpenFile(path, flags, attributes);
//     }
//   };
//   FullDisk layer(fs::GetFS());
//   fs::ScopedFSOverride installed(layer);
//
// A test that watches or fails the calls of the files themselves overrides WrapFile, which
// hands out its own ForwardingFile around each file the target opened.
//
// A failing override reports its code through Fail or FailOpen, which GetLastError then
// returns on that thread until the next forwarded call. The UTF-8 forms call the wide forms
// (FindFirst's is forwarded as it is), so a test overrides the wide form only. Any thread, as
// the target allows.

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/fs/ifs.h"

namespace fs {

class ForwardingFile : public IFile {
 public:
  explicit ForwardingFile(std::unique_ptr<IFile> target) noexcept : _target(std::move(target)) {}
  ForwardingFile(const ForwardingFile&) = delete;
  ForwardingFile& operator=(const ForwardingFile&) = delete;

  uint32_t GetLastError() const noexcept override;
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

 protected:
  IFile& Target() noexcept { return *_target; }
  // Makes the call fail with `code` (returns false).
  bool Fail(uint32_t code) noexcept;

 private:
  template <typename Call>
  auto Forward(Call call) noexcept;

  std::unique_ptr<IFile> _target;
  uint32_t _injected = 0;  // the code of a failed override; 0 after a forwarded call
};

class ForwardingFS : public IFS {
 public:
  // `target` must outlive this layer (usually fs::GetFS() before the override).
  explicit ForwardingFS(IFS& target) noexcept : _target(target) {}
  ForwardingFS(const ForwardingFS&) = delete;
  ForwardingFS& operator=(const ForwardingFS&) = delete;

  bool DeleteFile(std::string_view path) noexcept override;
  bool DeleteFile(std::wstring_view path) noexcept override;
  bool CopyFile(std::wstring_view source, std::wstring_view target, bool failIfExists) noexcept override;
  bool CopyFile(std::string_view source, std::string_view target, bool failIfExists) noexcept override;
  bool MoveFile(std::string_view source, std::string_view target, uint32_t flags) noexcept override;
  bool MoveFile(std::wstring_view source, std::wstring_view target, uint32_t flags) noexcept override;
  bool CreateDirectory(std::string_view path) noexcept override;
  bool CreateDirectory(std::wstring_view path) noexcept override;
  bool RemoveDirectory(std::string_view path) noexcept override;
  bool RemoveDirectory(std::wstring_view path) noexcept override;
  bool SetFileAttributes(std::string_view path, uint32_t attributes) noexcept override;
  bool SetFileAttributes(std::wstring_view path, uint32_t attributes) noexcept override;
  uint32_t GetFileAttributes(std::string_view path) noexcept override;
  uint32_t GetFileAttributes(std::wstring_view path) noexcept override;
  uint32_t GetLastError() const noexcept override;
  std::unique_ptr<IFile> OpenFile(std::string_view path, uint32_t flags, uint32_t attributes) noexcept override;
  std::unique_ptr<IFile> OpenFile(std::wstring_view path, uint32_t flags, uint32_t attributes) noexcept override;
  std::unique_ptr<IFileFinder> FindFirst(std::string_view folder, FindDataA& record) noexcept override;
  std::unique_ptr<IFileFinder> FindFirst(std::wstring_view folder, FindDataW& record) noexcept override;

 protected:
  IFS& Target() noexcept { return _target; }
  // Makes the call fail with `code` on this thread (returns false, or null for FailOpen).
  bool Fail(uint32_t code) noexcept;
  std::unique_ptr<IFile> FailOpen(uint32_t code) noexcept;
  // The file OpenFile hands out for `file`, which the target opened at `path`: `file` itself
  // unless a test wraps it.
  virtual std::unique_ptr<IFile> WrapFile(std::unique_ptr<IFile> file, std::wstring_view path) noexcept;

 private:
  template <typename Call>
  auto Forward(Call call) noexcept;

  IFS& _target;
};

}  // namespace fs
