#include "foundation/debug_log/log_segment_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/debug_log/log_line_format.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace {

// The most one write call of the file layer takes.
constexpr size_t kMaxWriteCall = 0x40000000;

// The code a failed write of the file layer left; never 0.
uint32_t FileError(const fs::IFile& file) noexcept {
  const uint32_t code = file.GetLastError();
  return code != 0 ? code : platform::kErrorGenFailure;
}

// The narrow path for the system calls; empty for a path that holds a NUL.
std::string SystemPath(const std::wstring& path) {
  if (path.find(L'\0') != std::wstring::npos) return {};
  return WideToUtf8(path);
}

}  // namespace

std::wstring MakeLogFilePath(const std::wstring& folder, const std::wstring& name, bool segmented,
                             int64_t nowTicks) {
  std::wstring path;
  if (!folder.empty()) {
    path = folder;
    path += L'/';
  }
  path += name;
  if (segmented) {
    wchar_t stamp[kLogTimeTextLength];
    path += L'-';
    path.append(stamp, WriteLogLocalTimeWith(stamp, nowTicks, L'-', L' ', L'_'));
  }
  path += L".log";
  return path;
}

std::wstring CheckLogFolderSafety(const std::wstring& folder) {
  const std::string path = SystemPath(folder.empty() ? std::wstring(L".") : folder);
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};  // missing: opening the files fails anyway
  if (st.st_uid == geteuid()) return {};
  const bool othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (othersMayWrite) {
    return FormatWString(L"Log folder \"%ls\" is writable by other users and not owned by this user; "
                         L"log files are not written there",
                         folder.c_str());
  }
  // Whoever owns the folder can swap the files in it; only root is trusted besides ourselves.
  if (st.st_uid != 0) {
    return FormatWString(L"Log folder \"%ls\" is not owned by this user or root; log files are not written there",
                         folder.c_str());
  }
  return {};
}

uint32_t LogFile::Open(const std::wstring& path, bool createNew) {
  Close();
  _bytes.store(0, std::memory_order_relaxed);
  _tornTail = false;
  const std::string systemPath = SystemPath(path);
  if (systemPath.empty()) return platform::kErrorInvalidName;
  uint32_t flags = fs::kOpenWrite | fs::kOpenAppend | fs::kOpenNoFollow;
  if (createNew) flags |= fs::kOpenCreateNew;
  std::unique_ptr<fs::IFile> file = fs::GetFS().OpenFile(std::wstring_view(path), flags, 0);
  if (!file) {
    const uint32_t code = fs::GetFS().GetLastError();
    return code != 0 ? code : platform::kErrorGenFailure;
  }
  if (const uint32_t code = PointDirectDescriptor(systemPath); code != 0) return code;
  uint64_t size = 0;
  if (file->GetSize(size)) _bytes.store(size, std::memory_order_relaxed);
  _file = std::move(file);
  _open.store(true, std::memory_order_release);
  return 0;
}

uint32_t LogFile::PointDirectDescriptor(const std::string& systemPath) noexcept {
  // A second open of the file just made, in a folder only we (or root) may change; appending,
  // so that a direct line and the writer's lines never overwrite each other.
  int fd;
  do {
    fd = ::open(systemPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return platform::Win32ErrorFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a device or fifo is not a log file
    ::close(fd);
    return platform::kErrorInvalidParameter;
  }
  const int direct = _directFd.load(std::memory_order_acquire);
  if (direct < 0) {
    _directFd.store(fd, std::memory_order_release);
    return 0;
  }
  // Atomic: a direct write lands in the old file or the new one, never elsewhere.
  while (dup3(fd, direct, O_CLOEXEC) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return 0;
}

LogFile::~LogFile() {
  Close();
  const int direct = _directFd.exchange(-1, std::memory_order_acq_rel);
  if (direct >= 0) ::close(direct);
}

void LogFile::Close() noexcept {
  if (!_file) return;
  _open.store(false, std::memory_order_release);
  _file->Flush();
  _file->Close();
  _file.reset();
}

LogWriteResult LogFile::WriteDirectBytes(const char* data, size_t size) noexcept {
  LogWriteResult result;
  const int fd = _directFd.load(std::memory_order_acquire);
  if (fd < 0 || size == 0) return result;
  ssize_t written;
  do {
    written = ::write(fd, data, size);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    result.error = platform::Win32ErrorFromErrno(errno);
    return result;
  }
  result.written = static_cast<size_t>(written);
  if (result.written < size) result.error = platform::kErrorDiskFull;
  _bytes.fetch_add(result.written, std::memory_order_relaxed);
  return result;
}

LogWriteResult LogFile::WriteBytes(const char* data, size_t size) noexcept {
  LogWriteResult result;
  if (!_file) {
    result.error = platform::kErrorInvalidHandle;
    return result;
  }
  if (size == 0) return result;
  uint32_t done = 0;
  if (_tornTail) {
    if (!_file->Write("\r\n", 2, done) || done != 2) {
      _bytes.fetch_add(done, std::memory_order_relaxed);
      result.error = FileError(*_file);
      return result;
    }
    _bytes.fetch_add(2, std::memory_order_relaxed);
    _tornTail = false;
  }
  while (result.written < size) {
    const auto chunk = static_cast<uint32_t>(std::min<size_t>(size - result.written, kMaxWriteCall));
    done = 0;
    const bool ok = _file->Write(data + result.written, chunk, done);
    result.written += done;
    _bytes.fetch_add(done, std::memory_order_relaxed);
    if (!ok || done < chunk) {
      result.error = ok ? platform::kErrorDiskFull : FileError(*_file);
      break;
    }
  }
  return result;
}

void LogFile::CutBack(uint64_t count) noexcept {
  if (!_file || count == 0) return;
  uint64_t size = 0;
  if (_file->GetSize(size) && size >= count && _file->Seek(static_cast<int64_t>(size - count), fs::kSeekBegin) &&
      _file->SetEndOfFile()) {
    _bytes.fetch_sub(std::min(count, _bytes.load(std::memory_order_relaxed)), std::memory_order_relaxed);
    return;
  }
  _tornTail = true;
}
