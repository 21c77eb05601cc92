#pragma once
// The headers queued with one device, oldest first. A ring that grows (rarely: a device queues
// the same few headers over and over) instead of allocating per header. Guarded by the
// stream's own lock.

#include <cstddef>
#include <vector>

#include "audiodevs/backends/wave/wave_types.h"

namespace wave {

class HeaderQueue {
 public:
  bool Empty() const noexcept { return count_ == 0; }
  size_t Size() const noexcept { return count_; }
  WaveHeader& Front() const noexcept { return *ring_[head_]; }

  void Push(WaveHeader& header) {
    if (count_ == ring_.size()) Grow();
    ring_[(head_ + count_) % ring_.size()] = &header;
    ++count_;
  }
  WaveHeader& Pop() noexcept {
    WaveHeader& front = *ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return front;
  }

 private:
  void Grow() {
    std::vector<WaveHeader*> larger(ring_.empty() ? 8 : ring_.size() * 2, nullptr);
    for (size_t i = 0; i < count_; ++i) larger[i] = ring_[(head_ + i) % ring_.size()];
    ring_.swap(larger);
    head_ = 0;
  }

  std::vector<WaveHeader*> ring_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace wave
