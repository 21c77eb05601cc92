#include "foundation/fs/posix/regular_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fs {
namespace {

// An entry that is neither a regular file nor a folder: a FIFO, socket, device or link.
bool IsSpecial(const struct stat& st) noexcept { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); }

// Leaves a regular file's descriptor blocking again, as every other file of the layer is; on
// failure closes it and returns -1 with errno.
int MakeBlocking(int fd) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
  const int err = errno;
  ::close(fd);
  errno = err;
  return -1;
}

// The opened entry is not a regular file: closes it. A folder reads EISDIR, anything else
// sets `special`.
int RefuseOpened(int fd, const struct stat& st, bool& special) noexcept {
  ::close(fd);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
  } else {
    special = true;
  }
  return -1;
}

// The write open by the disposition, the entry found at the path refused as `special` when it
// is a link or a special entry: the pre-check spares a FIFO's writer or a device any open of
// ours, the flags and the check after the open catch one that appears meanwhile.
int OpenExistingOrNew(const std::string& path, int flags, mode_t mode, Disposition disposition, bool& created,
                      bool& special) noexcept {
  special = false;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && IsSpecial(st)) {
    special = true;
    return -1;
  }
  const int fd = OpenByDisposition(path, flags, mode, disposition, created);
  if (fd < 0) {
    // O_NOFOLLOW refuses a link with ELOOP, O_NONBLOCK a FIFO without reader or a socket with
    // ENXIO. A loop in the folder part of the path gives ELOOP too: its unlink fails the same.
    special = errno == ELOOP || errno == ENXIO;
    return -1;
  }
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) return RefuseOpened(fd, st, special);
  return MakeBlocking(fd);
}

}  // namespace

int OpenRegularForReading(const std::string& path, int flags, bool& notRegular) noexcept {
  notRegular = false;
  flags |= O_NONBLOCK | O_NOCTTY;
  // Nothing that is known not to be a regular file is opened (opening a FIFO's reading end would
  // release a writer waiting in its own open).
  struct stat st;
  const int statFlags = (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(AT_FDCWD, path.c_str(), &st, statFlags) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    notRegular = true;
    return -1;
  }
  const int fd = OpenRetrying(path.c_str(), flags, 0);
  if (fd < 0) {
    notRegular = errno == ENXIO;  // a socket
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    notRegular = true;
    return -1;
  }
  return MakeBlocking(fd);
}

int OpenRegularForWriting(const std::string& path, int baseFlags, mode_t mode, Disposition disposition,
                          bool& created, bool& notRegular) noexcept {
  created = false;
  notRegular = false;
  const int flags = baseFlags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool special = false;
    const int fd = OpenExistingOrNew(path, flags, mode, disposition, created, special);
    if (fd >= 0 || !special) return fd;
    if (disposition == Disposition::kCreateNew) {
      errno = EEXIST;
      return -1;
    }
    if (!Creates(disposition)) {
      notRegular = true;
      return -1;
    }
    // The entry goes, and a new file takes its name; a link's target is never touched. The new
    // file counts as created, so that its folder (with the deletion) is synced with it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    const int made = OpenRetrying(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (made >= 0) {
      created = true;
      return MakeBlocking(made);
    }
    if (errno != EEXIST) return -1;
    // Something took the name again between the deletion and the creation: look at it anew.
  }
  errno = EBUSY;
  return -1;
}

}  // namespace fs
