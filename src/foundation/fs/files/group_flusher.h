#pragma once
// Makes a group of written files durable together. Every file's write-back is started first,
// then their flushes are issued at once, from the calling thread and a few helper threads of
// the flusher's own, so that the file system takes the whole group into one journal commit and
// the disk into one cache flush, where flushes issued one after another cost a commit or a
// cache flush each. The helpers start when a group first needs them and end with the flusher.
// One thread at a time calls FlushAndCloseAll (the storage filer's writer); the files may be of
// any IFS, the test override's included.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/errors/err_info.h"
#include "foundation/fs/ifs.h"

namespace fs {

// A rewritten file (binary_files.h RewriteFile) waiting to be made durable.
struct RewrittenFile {
  std::wstring path;
  std::unique_ptr<IFile> file;
};

class GroupFlusher {
 public:
  // The most flushes in flight at once: the caller's and its helpers'.
  static constexpr size_t kMaxConcurrentFlushes = 16;

  // `threadName` names the helper threads.
  explicit GroupFlusher(std::string threadName);
  // Ends and joins the helpers.
  ~GroupFlusher();
  GroupFlusher(const GroupFlusher&) = delete;
  GroupFlusher& operator=(const GroupFlusher&) = delete;

  // Makes every file durable (FlushData: its data, its size and a new file's folder entry, not
  // its times), all at once, and returns when every flush has ended; then closes the files in
  // their order. When a flush fails nothing is closed and the first failure in file order is
  // returned: the group is not durable, and the caller must not go on to what depends on it.
  // A helper the system refuses to start is done without: its share is flushed by the others.
  // Errors as binary_files.h FlushAndClose.
  ErrInfo FlushAndCloseAll(std::vector<RewrittenFile>& files);

 private:
  // Starts helpers until there are `wanted` (or the system refuses one).
  void StartHelpers(size_t wanted);
  void HelperLoop(size_t id);
  // Flushes files of the current group until none is left to take.
  void FlushShare();

  const std::string _threadName;
  std::vector<std::thread> _helpers;  // the calling thread's only

  std::mutex _mutex;
  std::condition_variable _groupReady;  // wakes the helpers
  std::condition_variable _groupDone;   // wakes the caller
  bool _stopping = false;
  uint64_t _group = 0;   // counts the groups handed out
  size_t _joining = 0;   // helpers 0.._joining-1 take part in the current group
  size_t _busy = 0;      // of those, the ones still flushing
  // The current group: set under the mutex before the helpers are woken, unchanged until all
  // are done. Each flush writes its own slot of `_flushed`.
  std::vector<RewrittenFile>* _files = nullptr;
  std::vector<uint8_t> _flushed;
  std::atomic<size_t> _next{0};
};

}  // namespace fs
