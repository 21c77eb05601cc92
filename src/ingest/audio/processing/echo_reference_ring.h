#pragma once
// The far-end (played) signal kept as echo reference for the audio processor: the playback path
// appends what it plays, the capture path takes one block of the oldest samples per captured
// buffer and then drains as many. The ring is sized when a processor is made, and again before
// the capture starts when the devices' blocks prove larger than it was sized for; appending never
// grows it (samples that do not fit are dropped), and draining keeps its size, so the device
// threads never allocate here. Both paths and the sizing share one lock.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "rtpgraph/stretch_buffer/ring_buffer.h"

namespace Media {

class EchoReferenceRing {
 public:
  // Empties the ring and gives it room for `samples` samples (allocates).
  void Reset(uint64_t samples);
  // Appends up to the free room of the `count` samples; returns how many were kept.
  uint64_t Append(const float* samples, uint64_t count);
  // When the ring holds at least `needed` samples, calls `use(block)` with the oldest `needed`
  // of them in order; then removes up to `needed` samples from the front, whether a block was
  // used or not. The lock is held throughout. True when `use` was called.
  template <typename Use>
  bool Consume(uint64_t needed, Use&& use);

  uint64_t GetCount() const;
  uint64_t GetCapacity() const;

 private:
  mutable std::mutex _mutex;
  RingBuffer _ring;
  std::vector<float> _block;  // the block handed out, reserved for the ring's size
};

template <typename Use>
bool EchoReferenceRing::Consume(uint64_t needed, Use&& use) {
  std::lock_guard lock(_mutex);
  bool used = false;
  if (needed > 0 && _ring.GetCount() >= needed) {
    _block.resize(needed);
    _ring.Read(_block.data(), 0, needed);
    use(static_cast<const float*>(_block.data()));
    used = true;
  }
  _ring.Drop(std::min(needed, _ring.GetCount()));
  return used;
}

}  // namespace Media
