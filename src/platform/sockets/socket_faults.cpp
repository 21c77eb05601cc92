/*
 * Keeps the process-wide lists of installed faults and send limits and uses them up call by call.
 * Scoped objects enter their list on construction and leave it on destruction. The two Take
 * functions first read an atomic count, and lock and search only when it is not zero.
 */
#include "platform/sockets/socket_faults.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {
namespace {

// The mutex guards both lists and also the `_remaining` and `_hits` of the objects in them. The
// pointers are not owned.
struct FaultTable {
  std::mutex mutex;
  std::vector<ScopedSocketFault*> faults;
  std::atomic<size_t> count{0};
  std::vector<ScopedShortSend*> limits;
  std::atomic<size_t> limitCount{0};
};

// Built on first use, so a scoped object with static storage can enrol whatever the initialisation
// order, and the table outlives it.
FaultTable& Table() {
  static FaultTable table;
  return table;
}

// Adds a scoped fault to its list and publishes the list's size, which the socket calls read
// without the lock.
template <typename Fault>
void Enrol(std::vector<Fault*>& list, std::atomic<size_t>& count, Fault* fault) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  list.push_back(fault);
  count.store(list.size(), std::memory_order_release);
}

// Taking the lock waits out a search in progress, so no socket call still uses the object once its
// destructor returns.
template <typename Fault>
void Withdraw(std::vector<Fault*>& list, std::atomic<size_t>& count, Fault* fault) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  list.erase(std::remove(list.begin(), list.end(), fault), list.end());
  count.store(list.size(), std::memory_order_release);
}

}  // namespace

ScopedSocketFault::ScopedSocketFault(SocketCall call, int err, uint32_t count, int fd)
    : _call(call), _err(err), _fd(fd), _remaining(count) {
  Enrol(Table().faults, Table().count, this);
}

ScopedSocketFault::~ScopedSocketFault() { Withdraw(Table().faults, Table().count, this); }

uint32_t ScopedSocketFault::Hits() const {
  std::lock_guard<std::mutex> lock(Table().mutex);
  return _hits;
}

int TakeSocketFault(SocketCall call, int fd) noexcept {
  FaultTable& table = Table();
  if (table.count.load(std::memory_order_acquire) == 0) return 0;
  std::lock_guard<std::mutex> lock(table.mutex);
  for (ScopedSocketFault* fault : table.faults) {
    // A used-up fault stays listed but is passed over, letting a later one serve the call. With a
    // count of 2, the third matching call goes through.
    if (fault->_call != call || fault->_remaining == 0) continue;
    if (fault->_fd != -1 && fault->_fd != fd) continue;
    if (fault->_remaining != ScopedSocketFault::kEveryCall) --fault->_remaining;
    ++fault->_hits;
    return fault->_err;
  }
  return 0;
}

// Enrolment comes after the members are set, since another thread may use the object as soon as it
// is listed.
ScopedShortSend::ScopedShortSend(size_t limit, uint32_t count, int fd)
    : _limit(limit == 0 ? 1 : limit), _fd(fd), _remaining(count) {
  Enrol(Table().limits, Table().limitCount, this);
}

ScopedShortSend::~ScopedShortSend() { Withdraw(Table().limits, Table().limitCount, this); }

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
    // Counts a hit even if the send is smaller than the limit, because the send's size is not
    // known here.
    ++limit->_hits;
    return limit->_limit;
  }
  return SIZE_MAX;
}

}  // namespace platform
