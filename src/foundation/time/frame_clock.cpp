/*
 * Converts between ticks and frames through one precomputed numerator. FramesAt rounds down and
 * TicksOfFrame rounds up, which makes the two agree on the tick where a frame is complete.
 */
#include "foundation/time/frame_clock.h"

#include "foundation/time/clock.h"

namespace foundation {
namespace {

__extension__ typedef unsigned __int128 UInt128;

constexpr uint64_t kPpmBase = 1'000'000;
// Ticks per second times the ppm base: the denominator of frames per tick.
constexpr UInt128 kDenominator = static_cast<UInt128>(kTicksPerSecond) * kPpmBase;

}  // namespace

FrameClock::FrameClock(uint64_t originTicks, uint32_t rate, int32_t skewPpm) noexcept
    : origin_(originTicks), rate_(rate) {
  const int64_t scale = static_cast<int64_t>(kPpmBase) + skewPpm;
  // Zero, from a zero rate or a skew of -1,000,000 or less, marks a stopped clock; TicksOfFrame
  // tests for it before dividing.
  numerator_ = scale > 0 ? uint64_t{rate} * static_cast<uint64_t>(scale) : 0;
}

uint64_t FrameClock::FramesAt(uint64_t ticks) const noexcept {
  if (ticks <= origin_ || numerator_ == 0) return 0;
  const UInt128 product = static_cast<UInt128>(ticks - origin_) * numerator_;
  return static_cast<uint64_t>(product / kDenominator);
}

uint64_t FrameClock::TicksOfFrame(uint64_t frame) const noexcept {
  if (frame == 0) return origin_;
  if (numerator_ == 0) return kNoDeadline;
  const UInt128 product = static_cast<UInt128>(frame) * kDenominator;
  // Rounds up: at rate 48000 without skew, frame 1 takes 208.33 ticks, so 209; at 208 FramesAt
  // still gives 0.
  const UInt128 elapsed = (product + numerator_ - 1) / numerator_;
  const UInt128 ticks = elapsed + origin_;
  return ticks >= kNoDeadline ? kNoDeadline : static_cast<uint64_t>(ticks);
}

}  // namespace foundation
