// The device sample clock: exact frame counts over long runs, with and without skew, and the
// tick at which a frame is due.

#include <gtest/gtest.h>

#include "foundation/time/clock.h"
#include "foundation/time/frame_clock.h"

namespace foundation {
namespace {

TEST(FrameClockTest, CountsWholeFramesAndInvertsExactly) {
  struct Case {
    uint32_t rate;
    int32_t skewPpm;
    uint64_t seconds;
    uint64_t frames;  // after that many seconds
  };
  const Case cases[] = {
      {48000, 0, 600, 28'800'000},
      {48000, 100, 600, 28'802'880},   // 1.0001 x nominal
      {44100, -250, 3600, 158'720'310}, // 0.99975 x nominal
      {96000, 0, 86400 * 30, 248'832'000'000},
  };
  for (const Case& c : cases) {
    const uint64_t origin = 123'456'789;
    const FrameClock clock(origin, c.rate, c.skewPpm);
    EXPECT_EQ(clock.FramesAt(origin + c.seconds * kTicksPerSecond), c.frames) << c.rate << " " << c.skewPpm;
    for (uint64_t frame : {uint64_t{1}, uint64_t{479}, uint64_t{480}, c.frames}) {
      const uint64_t due = clock.TicksOfFrame(frame);
      EXPECT_EQ(clock.FramesAt(due), frame);
      EXPECT_LT(clock.FramesAt(due - 1), frame);
    }
  }
}

TEST(FrameClockTest, NothingBeforeTheOriginOrWithoutARate) {
  const FrameClock clock(1000, 48000, 0);
  EXPECT_EQ(clock.FramesAt(0), 0u);
  EXPECT_EQ(clock.FramesAt(1000), 0u);
  EXPECT_EQ(clock.TicksOfFrame(0), 1000u);
  EXPECT_EQ(FrameClock().FramesAt(kTicksPerSecond), 0u);
  EXPECT_EQ(FrameClock(0, 0, 0).TicksOfFrame(1), kNoDeadline);
  EXPECT_EQ(FrameClock(0, 48000, -1'000'000).TicksOfFrame(1), kNoDeadline);
}

}  // namespace
}  // namespace foundation
