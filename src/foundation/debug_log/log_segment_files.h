#pragma once
// The files of a debug log: their names, the one open file with its byte count, and the check
// that a log folder is safe to write into. The file is opened, closed and written by the log's
// writer thread, through the file layer (so that a test can fail its writes). Lines written
// straight into the file from any thread (the crash path, the watchdog) go through a descriptor
// of the log's own, opened on the same file for appending and never closed while the log lives:
// rotation points it at the new file with dup3, so its number can never be handed to another
// file (a stored record) between a caller's look and its write.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/fs/file_place.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/ifs.h"

// The path of a new log file: folder, "/", name, for a segmented log "-" and the local time of
// the instant as "YYYY-MM-DD HH_MM_SS.mmm", then ".log". An empty folder gives a bare name.
std::wstring MakeLogFilePath(const std::wstring& folder, const std::wstring& name, bool segmented,
                             int64_t nowTicks);

// Empty when the folder may hold log files; otherwise the reason it is refused: a folder that
// belongs to somebody else than this user or root, or that others may write into and that is
// not ours, could have files swapped under us.
std::wstring CheckLogFolderSafety(const std::wstring& folder);

// What one write did: the bytes that reached the file and, when not all of them did, the system
// error code that stopped it (0 when all were written).
struct LogWriteResult {
  size_t written = 0;
  uint32_t error = 0;
};

class LogFile {
 public:
  LogFile() = default;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Opens for appending through the file layer, never through a symbolic link. A segment is
  // created new and fails with 80 when the name is taken (an older segment is never emptied); a
  // single file is opened or created. The byte count becomes the size the file already has.
  // Returns 0, or the system error code of the failure (nothing is open then).
  uint32_t Open(const std::wstring& path, bool createNew);
  // Flushes to the disk and closes; nothing when no file is open.
  void Close() noexcept;
  bool IsOpen() const noexcept { return _open.load(std::memory_order_acquire); }

  // Writes the bytes (the file layer's write, in one call for up to 4 GiB) and adds those that
  // reached the file to the byte count. Without an open file nothing is written (error 6).
  // Writer thread.
  LogWriteResult WriteBytes(const char* data, size_t size) noexcept;
  // Takes the last `count` bytes off the end of the file: the torn tail a short write left. When
  // the system refuses, the next write starts with a line break instead, so that its first line
  // still starts a line of its own. Writer thread.
  void CutBack(uint64_t count) noexcept;
  // The file ends inside a line (a direct line was torn): the next write starts a new one.
  void MarkTorn() noexcept { _tornTail = true; }
  // One write through the log's own descriptor, from any thread without a lock. After Close the
  // bytes still go to the file last opened, until the next Open.
  LogWriteResult WriteDirectBytes(const char* data, size_t size) noexcept;
  bool CanWriteDirect() const noexcept { return _directFd.load(std::memory_order_acquire) >= 0; }
  // The descriptor WriteDirectBytes writes to; -1 before the first Open.
  int DirectDescriptor() const noexcept { return _directFd.load(std::memory_order_acquire); }
  uint64_t ByteCount() const noexcept { return _bytes.load(std::memory_order_relaxed); }
  // Whether the path the file was opened at still names it: a folder deleted or replaced under
  // the log shows here. In place when no file is open. Writer thread.
  fs::FilePlace Locate() noexcept { return _file ? _file->Locate() : fs::FilePlace::InPlace; }

 private:
  // Points the log's own descriptor at the file just opened at `systemPath`; 0 or the code.
  uint32_t PointDirectDescriptor(const std::string& systemPath) noexcept;

  fs::ScopedFSUser _fsUser;          // the layer outlives the file
  std::unique_ptr<fs::IFile> _file;  // writer thread
  bool _tornTail = false;            // writer thread: the file ends inside a line
  std::atomic<bool> _open{false};
  std::atomic<int> _directFd{-1};
  std::atomic<uint64_t> _bytes{0};
};
