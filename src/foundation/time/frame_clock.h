#pragma once
// The sample clock of a clocked device on the injectable clock: how many frames a device
// running at a nominal rate, skewed by some parts per million, has produced since an origin
// tick, and when it will have produced a given frame. Exact integer arithmetic (128-bit
// products), so a long run neither drifts nor loses a frame. A value; any thread.

#include <cstdint>

namespace foundation {

class FrameClock {
 public:
  // A clock that never advances.
  FrameClock() = default;
  // `skewPpm` above -1,000,000 (a device at +100 ppm runs 1.0001 times the nominal rate).
  FrameClock(uint64_t originTicks, uint32_t rate, int32_t skewPpm) noexcept;

  uint64_t GetOrigin() const noexcept { return origin_; }
  uint32_t GetRate() const noexcept { return rate_; }

  // Whole frames produced by tick `ticks` of the performance counter; 0 before the origin.
  uint64_t FramesAt(uint64_t ticks) const noexcept;
  // The first tick at which FramesAt reaches `frame`; kNoDeadline when it never does.
  uint64_t TicksOfFrame(uint64_t frame) const noexcept;

 private:
  uint64_t origin_ = 0;
  uint32_t rate_ = 0;
  // Frames per tick = rate x (10^6 + skew) / 10^13.
  uint64_t numerator_ = 0;
};

}  // namespace foundation
