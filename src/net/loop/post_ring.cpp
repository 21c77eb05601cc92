/*
 * Passes jobs between two threads without a lock: each side advances its own index, and its
 * release store publishes the slot's new state to the other side's acquire load.
 */
#include "net/loop/post_ring.h"

namespace Network {

bool PostRing::TryPush(std::shared_ptr<ICallbackJob>& job) {
  const uint64_t write = _write.load(std::memory_order_relaxed);
  const uint64_t next = write + 1 == kSlots ? 0 : write + 1;
  // One slot stays empty so that equal indices mean an empty ring: with _write at 8192 and _read
  // at 0, next wraps to 0 and the push is refused.
  if (next == _read.load(std::memory_order_acquire)) return false;
  _slots[write] = std::move(job);
  _write.store(next, std::memory_order_release);
  return true;
}

std::shared_ptr<ICallbackJob> PostRing::Pop() {
  const uint64_t read = _read.load(std::memory_order_relaxed);
  if (read == _write.load(std::memory_order_acquire)) return nullptr;
  std::shared_ptr<ICallbackJob> job = std::move(_slots[read]);
  _read.store(read + 1 == kSlots ? 0 : read + 1, std::memory_order_release);
  return job;
}

bool PostRing::IsEmpty() const noexcept {
  return _read.load(std::memory_order_acquire) == _write.load(std::memory_order_acquire);
}

void PostRing::Clear() {
  for (std::shared_ptr<ICallbackJob>& slot : _slots) slot.reset();
  _read.store(0);
  _write.store(0);
}

}  // namespace Network
