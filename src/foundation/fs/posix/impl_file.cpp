/*
 * Implements reading, writing, seeking, locking and time queries on one open descriptor.
 * Sequential and positioned transfers share one loop, which deals with interrupted and partial
 * system calls. A file created by its open carries a pending flag that makes the first successful
 * flush, or else the close, sync the parent folder as well. The time queries and Locate tell of a
 * failure by their result alone and leave the last error as it was; the other operations record
 * theirs.
 */
#include "foundation/fs/posix/impl_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "foundation/fs/posix/durability.h"
#include "foundation/fs/posix/entry_info.h"
#include "foundation/time/system_file_time.h"
#include "platform/win32_error.h"

namespace fs {

implFile::implFile(implFS* owner, int fd, std::string path, bool created) noexcept
    : OsFileHandle(owner, fd), _path(std::move(path)), _folderSyncPending(created) {}

// The result of Close is lost here, so a caller that must know of a late error has to call Close
// itself.
implFile::~implFile() { Close(); }

bool implFile::Close() noexcept {
  // The folder sync works from the path, so it can follow the closing of the descriptor. It runs
  // even when closing failed, and the first error is the one reported.
  int err = CloseHandle();
  const int syncErr = SyncFolderIfCreated();
  if (err == 0) err = syncErr;
  return err == 0 ? Succeed() : FailErrno(err);
}

int implFile::SyncFolderIfCreated() noexcept {
  if (!_folderSyncPending) return 0;
  // Cleared first, so that a flush followed by a close syncs the folder once.
  _folderSyncPending = false;
  return SyncParentFolder(_path);
}

bool implFile::Transfer(bool write, void* buffer, uint32_t count, int64_t offset,
                        uint32_t& done) noexcept {
  // Set before the first check, so a call that fails early reports no bytes. After a later failure
  // it holds the bytes moved until then.
  done = 0;
  if (_handle < 0) return Fail(platform::kErrorInvalidHandle);
  char* bytes = static_cast<char*>(buffer);
  while (done < count) {
    const size_t want = count - done;
    ssize_t n;
    if (offset < 0) {
      n = write ? ::write(_handle, bytes + done, want) : ::read(_handle, bytes + done, want);
    } else {
      // Positioned calls need their offset advanced by hand: a start of 100 with 40 bytes done
      // continues at 140.
      const off_t at = static_cast<off_t>(offset + done);
      n = write ? ::pwrite(_handle, bytes + done, want, at) : ::pread(_handle, bytes + done, want, at);
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno(errno);
    }
    if (n == 0) {
      // Reaching the end is a success with done below count. A write that takes nothing must end
      // the loop instead, or it would spin for ever.
      if (!write) break;  // end of file
      return Fail(platform::kErrorDiskFull);
    }
    done += static_cast<uint32_t>(n);
  }
  return Succeed();
}

bool implFile::Read(void* buffer, uint32_t count, uint32_t& done) noexcept {
  return Transfer(false, buffer, count, -1, done);
}

bool implFile::Write(const void* buffer, uint32_t count, uint32_t& done) noexcept {
  // The const can be cast away because Transfer only reads from the buffer when it writes to the
  // file.
  return Transfer(true, const_cast<void*>(buffer), count, -1, done);
}

bool implFile::ReadAt(uint64_t position, void* buffer, uint32_t count, uint32_t& done,
                      bool keepPosition) noexcept {
  done = 0;
  // A larger value would turn negative as int64_t, which Transfer takes to mean the current
  // position.
  if (position > static_cast<uint64_t>(INT64_MAX)) return Fail(platform::kErrorInvalidParameter);
  // Positioned reads leave the file position as it was; otherwise it ends after the bytes.
  if (keepPosition) return Transfer(false, buffer, count, static_cast<int64_t>(position), done);
  // The position moves before the transfer, so it stays changed even if the transfer then fails.
  if (!Seek(static_cast<int64_t>(position), kSeekBegin)) return false;
  return Transfer(false, buffer, count, -1, done);
}

bool implFile::WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t& done,
                       bool keepPosition) noexcept {
  done = 0;
  if (position > static_cast<uint64_t>(INT64_MAX)) return Fail(platform::kErrorInvalidParameter);
  void* bytes = const_cast<void*>(buffer);
  if (keepPosition) return Transfer(true, bytes, count, static_cast<int64_t>(position), done);
  if (!Seek(static_cast<int64_t>(position), kSeekBegin)) return false;
  return Transfer(true, bytes, count, -1, done);
}

bool implFile::Flush() noexcept {
  if (_handle < 0) return Fail(platform::kErrorInvalidHandle);
  // The data first, then the new file's name in its folder.
  int err = SyncFileDescriptor(_handle, _path);
  // If the data sync failed, the folder stays pending and a later flush or the close takes it up.
  if (err == 0) err = SyncFolderIfCreated();
  return err == 0 ? Succeed() : FailErrno(err);
}

bool implFile::FlushData() noexcept {
  if (_handle < 0) return Fail(platform::kErrorInvalidHandle);
  int err = SyncFileData(_handle, _path);
  // A new file's name is synced here too, since its data could not be reached without it.
  if (err == 0) err = SyncFolderIfCreated();
  return err == 0 ? Succeed() : FailErrno(err);
}

void implFile::StartWriteBack() noexcept {
  // The qualifier is needed: unqualified, the name would find this member, which takes no
  // argument.
  if (_handle >= 0) fs::StartWriteBack(_handle);
}

bool implFile::Seek(int64_t distance, uint32_t origin, uint64_t& newPosition) noexcept {
  // UINT64_MAX stands in the result on every failure; it is replaced only once lseek has
  // succeeded.
  newPosition = UINT64_MAX;
  if (_handle < 0) return Fail(platform::kErrorInvalidHandle);
  int whence;
  switch (origin) {
    case kSeekBegin: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: return Fail(platform::kErrorInvalidParameter);
  }
  // The distance is signed. In a file of 1000 bytes, -100 from kSeekEnd gives 900, while -1100
  // would fall before the start and fails.
  const off_t result = ::lseek(_handle, static_cast<off_t>(distance), whence);
  if (result < 0) return FailErrno(errno);
  newPosition = static_cast<uint64_t>(result);
  return Succeed();
}

bool implFile::Seek(int64_t distance, uint32_t origin) noexcept {
  uint64_t ignored;
  return Seek(distance, origin, ignored);
}

bool implFile::GetPosition(uint64_t& position) noexcept { return Seek(0, kSeekCurrent, position); }

bool implFile::GetSize(uint64_t& size) noexcept {
  size = UINT64_MAX;
  if (_handle < 0) return Fail(platform::kErrorInvalidHandle);
  struct stat st;
  if (::fstat(_handle, &st) != 0) return FailErrno(errno);
  size = static_cast<uint64_t>(st.st_size);
  return Succeed();
}

// The current position becomes the size. In a file of 1000 bytes, position 400 cuts it to 400, and
// position 1500 extends it with zeros.
bool implFile::SetEndOfFile() noexcept {
  uint64_t position;
  if (!GetPosition(position)) return false;
  while (::ftruncate(_handle, static_cast<off_t>(position)) != 0) {
    if (errno != EINTR) return FailErrno(errno);
  }
  return Succeed();
}

bool implFile::SetLock(short type, bool wait) noexcept {
  if (_handle < 0) return Fail(platform::kErrorInvalidHandle);
  // These locks belong to the open file description, not the process, so two separate opens within
  // one process exclude each other. They require l_pid to be 0, which the empty initializer
  // provides.
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however far it grows
  while (::fcntl(_handle, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    // Another holder's conflicting lock is told apart from real errors, so TryLock's caller can
    // recognize a busy file.
    if (errno == EAGAIN || errno == EACCES) return Fail(platform::kErrorLockViolation);
    return FailErrno(errno);
  }
  return Succeed();
}

bool implFile::Lock(bool exclusive) noexcept { return SetLock(exclusive ? F_WRLCK : F_RDLCK, true); }

bool implFile::TryLock(bool exclusive) noexcept {
  return SetLock(exclusive ? F_WRLCK : F_RDLCK, false);
}

bool implFile::Unlock() noexcept { return SetLock(F_UNLCK, false); }

FileTime implFile::GetModificationTime() noexcept {
  return FileTimeToUnixTime(GetModificationTimeRaw());
}

// A result of 0 means the time could not be read.
uint64_t implFile::GetModificationTimeRaw() noexcept {
  EntryInfo info;
  if (_handle < 0 || DescribeOpenFile(_handle, info) != 0) return 0;
  return info.modified;
}

bool implFile::GetTimes(FileTime& created, FileTime& accessed, FileTime& modified) noexcept {
  uint64_t rawCreated, rawAccessed, rawModified;
  if (!GetTimesRaw(rawCreated, rawAccessed, rawModified)) return false;
  created = FileTimeToUnixTime(rawCreated);
  accessed = FileTimeToUnixTime(rawAccessed);
  modified = FileTimeToUnixTime(rawModified);
  return true;
}

// On failure the three outputs are left untouched.
bool implFile::GetTimesRaw(uint64_t& created, uint64_t& accessed, uint64_t& modified) noexcept {
  EntryInfo info;
  if (_handle < 0 || DescribeOpenFile(_handle, info) != 0) return false;
  created = info.created;
  accessed = info.accessed;
  modified = info.modified;
  return true;
}

// Compares the open file with whatever now bears its path, by device and inode. With no links left
// the file is deleted; if a link remains but the path is gone or names another file, it has moved.
// When the descriptor itself cannot be examined, the answer is InPlace.
FilePlace implFile::Locate() noexcept {
  struct stat held {};
  if (_handle < 0 || ::fstat(_handle, &held) != 0) return FilePlace::InPlace;
  if (held.st_nlink == 0) return FilePlace::Deleted;
  struct stat named {};
  if (::fstatat(AT_FDCWD, _path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino) {
    return FilePlace::InPlace;
  }
  return FilePlace::Moved;
}

}  // namespace fs
