#include "platform/sockets/socket_faults.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct FaultTable {
  std::mutex mutex;
  std::vector<ScopedSocketFault*> faults;
  std::atomic<size_t> count{0};
  std::vector<ScopedShortSend*> limits;
  std::atomic<size_t> limitCount{0};
};

FaultTable& Table() {
  static FaultTable table;
  return table;
}

}  // namespace

ScopedSocketFault::ScopedSocketFault(SocketCall call, int err, uint32_t count, int fd)
    : _call(call), _err(err), _fd(fd), _remaining(count) {
  FaultTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.faults.push_back(this);
  table.count.store(table.faults.size(), std::memory_order_release);
}

ScopedSocketFault::~ScopedSocketFault() {
  FaultTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.faults.erase(std::remove(table.faults.begin(), table.faults.end(), this), table.faults.end());
  table.count.store(table.faults.size(), std::memory_order_release);
}

uint32_t ScopedSocketFault::Hits() const {
  std::lock_guard<std::mutex> lock(Table().mutex);
  return _hits;
}

int TakeSocketFault(SocketCall call, int fd) noexcept {
  FaultTable& table = Table();
  if (table.count.load(std::memory_order_acquire) == 0) return 0;
  std::lock_guard<std::mutex> lock(table.mutex);
  for (ScopedSocketFault* fault : table.faults) {
    if (fault->_call != call || fault->_remaining == 0) continue;
    if (fault->_fd != -1 && fault->_fd != fd) continue;
    if (fault->_remaining != ScopedSocketFault::kEveryCall) --fault->_remaining;
    ++fault->_hits;
    return fault->_err;
  }
  return 0;
}

ScopedShortSend::ScopedShortSend(size_t limit, uint32_t count, int fd)
    : _limit(limit == 0 ? 1 : limit), _fd(fd), _remaining(count) {
  FaultTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.limits.push_back(this);
  table.limitCount.store(table.limits.size(), std::memory_order_release);
}

ScopedShortSend::~ScopedShortSend() {
  FaultTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.limits.erase(std::remove(table.limits.begin(), table.limits.end(), this), table.limits.end());
  table.limitCount.store(table.limits.size(), std::memory_order_release);
}

uint32_t ScopedShortSend::Hits() const {
  std::lock_guard<std::mutex> lock(Table().mutex);
  return _hits;
}

size_t TakeSendLimit(int fd) noexcept {
  FaultTable& table = Table();
  if (table.limitCount.load(std::memory_order_acquire) == 0) return SIZE_MAX;
  std::lock_guard<std::mutex> lock(table.mutex);
  for (ScopedShortSend* limit : table.limits) {
    if (limit->_remaining == 0) continue;
    if (limit->_fd != -1 && limit->_fd != fd) continue;
    --limit->_remaining;
    ++limit->_hits;
    return limit->_limit;
  }
  return SIZE_MAX;
}

}  // namespace platform
