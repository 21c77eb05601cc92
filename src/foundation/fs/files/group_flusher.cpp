#include "foundation/fs/files/group_flusher.h"

#include <algorithm>
#include <system_error>

#include "foundation/fs/files/binary_files.h"
#include "foundation/threads/thread_starter.h"

namespace fs {

GroupFlusher::GroupFlusher(std::string threadName) : _threadName(std::move(threadName)) {}

GroupFlusher::~GroupFlusher() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _groupReady.notify_all();
  for (std::thread& helper : _helpers) helper.join();
}

void GroupFlusher::StartHelpers(size_t wanted) {
  while (_helpers.size() < wanted) {
    const size_t id = _helpers.size();
    try {
      _helpers.push_back(os::StartThread(_threadName, [this, id] { HelperLoop(id); }));
    } catch (const std::system_error&) {
      return;  // fewer flushes in flight, each file flushed all the same
    }
  }
}

void GroupFlusher::HelperLoop(size_t id) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    _groupReady.wait(lock, [&] { return _stopping || (_group != seen && id < _joining); });
    if (_stopping) return;
    seen = _group;
    lock.unlock();
    FlushShare();
    lock.lock();
    if (--_busy == 0) _groupDone.notify_one();
  }
}

void GroupFlusher::FlushShare() {
  // _files and _flushed stay as they are until every helper of the group is done.
  std::vector<RewrittenFile>& files = *_files;
  for (size_t index = _next.fetch_add(1); index < files.size(); index = _next.fetch_add(1)) {
    _flushed[index] = files[index].file->FlushData() ? 1 : 0;
  }
}

ErrInfo GroupFlusher::FlushAndCloseAll(std::vector<RewrittenFile>& files) {
  // Every file's data is on its way before the first flush begins: the flushes then wait for
  // writes already under way instead of each starting its own, and end close enough together
  // to share the disk's cache flushes and journal commits.
  if (files.size() > 1) {
    for (RewrittenFile& written : files) written.file->StartWriteBack();
  }
  // The caller flushes too, so a group of n files wants n - 1 helpers.
  const size_t inFlight = std::min(files.size(), kMaxConcurrentFlushes);
  const size_t helpersWanted = inFlight > 0 ? inFlight - 1 : 0;
  StartHelpers(helpersWanted);
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _files = &files;
    _flushed.assign(files.size(), 0);
    _next = 0;
    _joining = std::min(_helpers.size(), helpersWanted);
    _busy = _joining;
    ++_group;
  }
  _groupReady.notify_all();
  FlushShare();
  {
    std::unique_lock<std::mutex> lock(_mutex);
    _groupDone.wait(lock, [&] { return _busy == 0; });
    _files = nullptr;
  }
  for (size_t index = 0; index < files.size(); ++index) {
    if (_flushed[index] == 0) return FlushError(files[index].path, *files[index].file);
  }
  for (RewrittenFile& written : files) {
    ErrInfo closed = CloseFlushed(written.path, *written.file);
    if (!closed.IsOk()) return closed;
  }
  return ERR_INFO("fs::WriteToFile");
}

}  // namespace fs
