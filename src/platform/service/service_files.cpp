/*
 * Reads, creates, replaces and deletes small text files, turning errno values into system error
 * codes. Both writers go through WriteAll, which flushes the data, and then flush the parent
 * folder so that the new directory entry survives a crash too. A failed write removes the file it
 * was making, so no half-written file stays under the target name.
 */
#include "platform/service/service_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win32_error.h"

namespace platform::service {
namespace {

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", the current folder.
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Best effort: a folder that cannot be opened or flushed does not turn a finished operation into a
// failure.
void SyncFolderOf(const std::string& path) {
  const int fd = open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

uint32_t WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the next one starts at the first byte not yet
    // written.
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return Win32ErrorFromErrno(errno);
    }
    done += static_cast<size_t>(wrote);
  }
  return fsync(fd) == 0 ? kErrorSuccess : Win32ErrorFromErrno(errno);
}

}  // namespace

uint32_t ReadTextFile(const std::string& path, std::string& text) {
  text.clear();
  // A unit file or record is a regular file: a FIFO in its place would hold the caller in open()
  // for ever, so nothing else is opened (a link to a regular file is followed).
  struct stat info {};
  // A failed stat is not reported here; the open below fails for the same path and supplies the
  // code.
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return kErrorNotRegularFile;
  // The path may change between stat and open, so the open itself must not block on a FIFO or take
  // over a terminal. ENXIO is what opening a socket gives.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENXIO ? kErrorNotRegularFile : Win32ErrorFromErrno(errno);
  // Checks the file actually opened, whatever the path named before.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return kErrorNotRegularFile;
  }
  // Non-blocking mode was needed for the open only; the reads below expect ordinary blocking
  // behaviour.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const uint32_t code = Win32ErrorFromErrno(errno);
    close(fd);
    return code;
  }
  char buffer[4096];
  uint32_t result = kErrorSuccess;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      // The text read before the error stays in `text`, so callers must look at the result first.
      result = Win32ErrorFromErrno(errno);
      break;
    }
  }
  close(fd);
  return result;
}

uint32_t CreateNewFile(const std::string& path, const std::string& text) {
  // O_EXCL makes the existence check and the creation one step, so of two callers only one
  // succeeds.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  const uint32_t result = WriteAll(fd, text);
  close(fd);
  if (result != kErrorSuccess) {
    unlink(path.c_str());
    return result;
  }
  SyncFolderOf(path);
  return kErrorSuccess;
}

uint32_t ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
  // O_TRUNC lets a leftover from an interrupted run be reused.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  uint32_t result = WriteAll(fd, text);
  close(fd);
  // The rename comes after the data is flushed, so the path names either the complete old text or
  // the complete new one.
  if (result == kErrorSuccess && rename(temporary.c_str(), path.c_str()) != 0) {
    result = Win32ErrorFromErrno(errno);
  }
  if (result != kErrorSuccess) {
    unlink(temporary.c_str());
    return result;
  }
  SyncFolderOf(path);
  return kErrorSuccess;
}

uint32_t RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return Win32ErrorFromErrno(errno);
  SyncFolderOf(path);
  return kErrorSuccess;
}

uint32_t CheckFolder(const std::string& folder, bool forWriting) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    // For a folder, ENOENT means a missing path, not a missing file.
    return errno == ENOENT ? kErrorPathNotFound : Win32ErrorFromErrno(errno);
  }
  if (!S_ISDIR(info.st_mode)) return kErrorPathNotFound;
  // Creating or deleting entries needs search permission as well as write permission.
  if (access(folder.c_str(), forWriting ? (W_OK | X_OK) : X_OK) != 0) return Win32ErrorFromErrno(errno);
  return kErrorSuccess;
}

}  // namespace platform::service
