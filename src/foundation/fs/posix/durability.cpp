/*
 * Pushes files and their folders to disk, and tells one process-wide observer about each sync that
 * succeeded. The sync calls share a retry loop and return an errno value, while starting
 * write-back drops its result and reports nothing. The observer is guarded by a mutex, both for
 * replacing it and for calling it.
 */
#include "foundation/fs/posix/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "foundation/fs/posix/native_path.h"

namespace fs {
namespace {

std::mutex& ObserverMutex() {
  static std::mutex mutex;
  return mutex;
}

SyncObserver& Observer() {
  static SyncObserver observer;
  return observer;
}

void Report(SyncTarget target, const std::string& path) noexcept {
  try {
    // The lock stays held while the observer runs, so an observer must not sync through these
    // functions or call SetSyncObserver.
    std::lock_guard<std::mutex> lock(ObserverMutex());
    if (Observer()) Observer()(target, path);
  } catch (...) {
    // An observer is a test's probe; its failure must not fail a sync.
  }
}

int SyncRetrying(int fd, int (*sync)(int)) noexcept {
  while (sync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

SyncObserver SetSyncObserver(SyncObserver observer) {
  std::lock_guard<std::mutex> lock(ObserverMutex());
  Observer().swap(observer);
  return observer;
}

int SyncFileDescriptor(int fd, const std::string& path) noexcept {
  const int err = SyncRetrying(fd, &::fsync);
  if (err == 0) Report(SyncTarget::kFile, path);
  return err;
}

int SyncFileData(int fd, const std::string& path) noexcept {
  const int err = SyncRetrying(fd, &::fdatasync);
  if (err == 0) Report(SyncTarget::kFile, path);
  return err;
}

void StartWriteBack(int fd) noexcept {
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int SyncParentFolder(const std::string& path) noexcept {
  try {
    const std::string folder = NativeParentFolder(path);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = SyncRetrying(fd, &::fsync);
    ::close(fd);
    // These codes mean the file system cannot sync a folder, which counts as success.
    if (err == EINVAL || err == ENOTSUP) err = 0;
    if (err == 0) Report(SyncTarget::kFolder, folder);
    return err;
  } catch (...) {
    return ENOMEM;
  }
}

}  // namespace fs
