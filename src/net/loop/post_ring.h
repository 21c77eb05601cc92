#pragma once
// The ring of callback jobs between a loop's service thread (the one producer) and its
// post-processing thread (the one consumer): 8193 slots, so at most 8192 jobs wait. Its indices
// are atomic; jobs move in and out by shared pointer without further allocation.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/loop/callback_job.h"

namespace Network {

class PostRing {
 public:
  static constexpr size_t kSlots = 8193;

  PostRing() : _slots(kSlots) {}
  PostRing(const PostRing&) = delete;
  PostRing& operator=(const PostRing&) = delete;

  // Producer: moves the job into the ring; false, leaving the job as it was, when the ring is full.
  bool TryPush(std::shared_ptr<ICallbackJob>& job);
  // Consumer: the oldest job, or null when the ring is empty.
  std::shared_ptr<ICallbackJob> Pop();
  bool IsEmpty() const noexcept;
  // Drops every job; only while neither thread runs.
  void Clear();

 private:
  std::vector<std::shared_ptr<ICallbackJob>> _slots;
  std::atomic<uint64_t> _read{0};
  std::atomic<uint64_t> _write{0};
};

}  // namespace Network
