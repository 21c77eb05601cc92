#pragma once
// The files of a debug log: their names, the one open file with its byte count, and the check
// that a log folder is safe to write into. The file is opened, closed and written by the log's
// writer thread. Lines written straight into the file from any thread (the crash path, the
// watchdog) go through a descriptor of the log's own, a duplicate that is never closed while
// the log lives: rotation points it at the new file with dup3, so its number can never be
// handed to another file (a stored record) between a caller's look and its write.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// The path of a new log file: folder, "/", name, for a segmented log "-" and the local time of
// the instant as "YYYY-MM-DD HH_MM_SS.mmm", then ".log". An empty folder gives a bare name.
std::wstring MakeLogFilePath(const std::wstring& folder, const std::wstring& name, bool segmented,
                             int64_t nowTicks);

// Empty when the folder may hold log files; otherwise the reason it is refused: a folder that
// belongs to somebody else than this user or root, or that others may write into and that is
// not ours, could have files swapped under us.
std::wstring CheckLogFolderSafety(const std::wstring& folder);

class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens for writing, never through a symbolic link. A segment is created new and fails with
  // EEXIST when the name is taken (an older segment is never emptied); a single file is opened
  // for appending or created. The byte count becomes the size the file already has. Returns 0,
  // or the errno of the failure (nothing is open then).
  int Open(const std::wstring& path, bool createNew);
  // Flushes to the disk and closes; nothing when no file is open.
  void Close() noexcept;
  bool IsOpen() const noexcept { return _fd.load(std::memory_order_acquire) >= 0; }

  // One write call; adds the bytes written to the byte count. Nothing without an open file.
  // Writer thread.
  void WriteBytes(const char* data, size_t size) noexcept;
  // The same through the log's own descriptor, from any thread without a lock. After Close the
  // bytes still go to the file last opened, until the next Open.
  void WriteDirectBytes(const char* data, size_t size) noexcept;
  bool CanWriteDirect() const noexcept { return _directFd.load(std::memory_order_acquire) >= 0; }
  // The descriptor WriteDirectBytes writes to; -1 before the first Open.
  int DirectDescriptor() const noexcept { return _directFd.load(std::memory_order_acquire); }
  uint64_t ByteCount() const noexcept { return _bytes.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> _fd{-1};
  std::atomic<int> _directFd{-1};
  std::atomic<uint64_t> _bytes{0};
};
