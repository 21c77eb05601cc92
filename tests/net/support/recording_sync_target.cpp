/*
 * Records sync notices from any thread and lets a test wait for a number of them or for one
 * position. OnSync appends and signals under the mutex that the readers and waiters also take.
 */
#include "support/recording_sync_target.h"

#include <utility>

namespace net_test {

void RecordingSyncTarget::OnSync(Network::ISyncSource* source, int64_t position, uint32_t rate) {
  // The hook runs before the lock is taken, so it may call this object's own methods; the current
  // notice is not yet visible to it.
  if (hook) hook();
  std::lock_guard<std::mutex> lock(_mutex);
  _notices.push_back({source, position, rate});
  _changed.notify_all();
}

std::vector<int64_t> RecordingSyncTarget::Positions() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<int64_t> positions;
  for (const Notice& notice : _notices) positions.push_back(notice.position);
  return positions;
}

std::vector<RecordingSyncTarget::Notice> RecordingSyncTarget::TakeNotices() {
  std::lock_guard<std::mutex> lock(_mutex);
  // The list is left empty, so a later WaitFor counts from zero again.
  return std::exchange(_notices, {});
}

bool RecordingSyncTarget::WaitFor(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(_mutex);
  return _changed.wait_for(lock, timeout, [&] { return _notices.size() >= count; });
}

bool RecordingSyncTarget::WaitForPosition(int64_t position, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(_mutex);
  return _changed.wait_for(lock, timeout, [&] {
    for (const Notice& notice : _notices) {
      if (notice.position == position) return true;
    }
    return false;
  });
}

}  // namespace net_test
