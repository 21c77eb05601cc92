/*
 * Fills a new file beside the target and moves it onto the target's name only when its contents,
 * permissions, times and sync have all succeeded. CopyFileDurably runs the steps, and RenameEntry
 * does the final move as well as plain renames. Results travel as errno values, so each is saved
 * before a cleanup call can overwrite errno. Failures up to the source's fstat are marked as the
 * source's, later ones as the target's.
 */
#include "foundation/fs/posix/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "foundation/fs/posix/durability.h"
#include "foundation/fs/posix/regular_open.h"

namespace fs {
namespace {

constexpr size_t kCopyChunk = 1 << 20;

// Copies what is left of `in` to `out`: in the kernel where it can, else through a buffer.
int CopyContents(int in, int out) noexcept {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    return errno;
  }
  // The kernel copy advances both descriptors' positions, so this loop goes on from wherever it
  // stopped.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyChunk]);
  if (!buffer) return ENOMEM;
  for (;;) {
    const ssize_t got = ::read(in, buffer.get(), kCopyChunk);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take less than asked: with 1000 bytes read and 400 written, the next turn writes
    // the remaining 600 from offset 400.
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(out, buffer.get() + put, static_cast<size_t>(got - put));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return ENOSPC;
      put += n;
    }
  }
}

// Creates a new file beside `target` for its contents to be written into.
int CreateSibling(const std::string& target, std::string& name) noexcept {
  // The process id separates processes and the counter separates calls within one; O_EXCL catches
  // whatever name is still taken.
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    try {
      name = target + ".~copy" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    } catch (...) {
      errno = ENOMEM;
      return -1;
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int CopyIntoNewFile(int in, const struct stat& st, int out, const std::string& path) noexcept {
  int err = CopyContents(in, out);
  if (err != 0) return err;
  // Until here the file has mode 0600. The times are set after the last write, which would change
  // them, and the sync comes last to cover both.
  if (::fchmod(out, st.st_mode & 07777) != 0) return errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out, times) != 0) return errno;
  return SyncFileDescriptor(out, path);
}

}  // namespace

int RenameEntry(const std::string& source, const std::string& target, bool replace) noexcept {
  if (replace) return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails when the target exists.
  if (::link(source.c_str(), target.c_str()) != 0) return errno;
  return ::unlink(source.c_str()) == 0 ? 0 : errno;
}

CopyResult CopyFileDurably(const std::string& source, const std::string& target,
                           bool replace) noexcept {
  bool notRegular = false;
  const int in = OpenRegularForReading(source, O_RDONLY | O_CLOEXEC, notRegular);
  if (in < 0) return notRegular ? CopyResult{EISDIR, true, true} : CopyResult{errno, true};
  struct stat st;
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    return {err, true};
  }
  // This spares a useless copy; a target that appears later is still refused by the no-replace
  // rename.
  if (!replace && ::access(target.c_str(), F_OK) == 0) {
    ::close(in);
    return {EEXIST, false};
  }
  std::string sibling;
  const int out = CreateSibling(target, sibling);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return {err, false};
  }
  int err = CopyIntoNewFile(in, st, out, sibling);
  ::close(in);
  // Linux releases the descriptor even when close reports EINTR, so that is no failure.
  if (::close(out) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0) err = RenameEntry(sibling, target, replace);
  if (err != 0) {
    ::unlink(sibling.c_str());
    return {err, false};
  }
  return {SyncParentFolder(target), false};
}

}  // namespace fs
