#include "foundation/debug_log/log_segment_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/debug_log/log_line_format.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"

namespace {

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

int LogFile::Open(const std::wstring& path, bool createNew) {
  Close();
  _bytes.store(0, std::memory_order_relaxed);
  const std::string systemPath = SystemPath(path);
  if (systemPath.empty()) return EINVAL;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_APPEND | (createNew ? O_EXCL : 0);
  int fd;
  do {
    fd = ::open(systemPath.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a device or fifo is not a log file
    ::close(fd);
    return EINVAL;
  }
  const off_t end = lseek(fd, 0, SEEK_END);
  _bytes.store(end > 0 ? static_cast<uint64_t>(end) : 0, std::memory_order_relaxed);
  const int direct = _directFd.load(std::memory_order_acquire);
  if (direct < 0) {
    _directFd.store(fcntl(fd, F_DUPFD_CLOEXEC, 0), std::memory_order_release);
  } else {
    // Atomic: a direct write lands in the old file or the new one, never elsewhere.
    while (dup3(fd, direct, O_CLOEXEC) < 0 && errno == EINTR) {
    }
  }
  _fd.store(fd, std::memory_order_release);
  return 0;
}

LogFile::~LogFile() {
  Close();
  const int direct = _directFd.exchange(-1, std::memory_order_acq_rel);
  if (direct >= 0) ::close(direct);
}

void LogFile::Close() noexcept {
  const int fd = _fd.exchange(-1, std::memory_order_acq_rel);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

void LogFile::WriteDirectBytes(const char* data, size_t size) noexcept {
  const int fd = _directFd.load(std::memory_order_acquire);
  if (fd < 0 || size == 0) return;
  const ssize_t written = ::write(fd, data, size);
  if (written > 0) _bytes.fetch_add(static_cast<uint64_t>(written), std::memory_order_relaxed);
}

void LogFile::WriteBytes(const char* data, size_t size) noexcept {
  const int fd = _fd.load(std::memory_order_acquire);
  if (fd < 0 || size == 0) return;
  const ssize_t written = ::write(fd, data, size);
  if (written > 0) _bytes.fetch_add(static_cast<uint64_t>(written), std::memory_order_relaxed);
}
