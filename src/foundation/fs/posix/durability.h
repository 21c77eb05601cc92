#pragma once
// The layer's disk syncs: a flush is fsync, and a created, renamed or deleted entry has its
// folder synced as well. Every sync is reported to an observer that tests may install, so that
// they can see what reached the disk and in which order. Any thread.

#include <functional>
#include <string>

namespace fs {

enum class SyncTarget { kFile, kFolder };

// Called after every successful sync with what was synced and its system path.
using SyncObserver = std::function<void(SyncTarget target, const std::string& path)>;

// Installs the observer (an empty one removes it); returns the one it replaces.
SyncObserver SetSyncObserver(SyncObserver observer);

// fsync of an open file; 0 or the errno.
int SyncFileDescriptor(int fd, const std::string& path) noexcept;
// fdatasync of an open file (reported as a file sync); 0 or the errno.
int SyncFileData(int fd, const std::string& path) noexcept;
// Starts writing the open file's dirty pages without waiting for them (sync_file_range): no
// sync, so the observer is not told. What it cannot start, and any error, the next sync of the
// file writes and reports.
void StartWriteBack(int fd) noexcept;
// fsync of the folder that holds `path`; 0 or the errno. A file system that cannot sync
// folders counts as synced.
int SyncParentFolder(const std::string& path) noexcept;

}  // namespace fs
