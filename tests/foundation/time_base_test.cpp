/*
 * Checks the performance counter, its unit conversions and the helpers that multiply and then
 * divide. The first test reads the real clock and compares it with std::chrono; the next installs
 * a manual clock at a fixed position, so that each derived value can be worked out by hand. The
 * remaining tests are plain arithmetic and need no clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "foundation/time/clock.h"
#include "foundation/time/mul_div.h"
#include "foundation/time/perf_counter.h"

namespace {

TEST(PerfCounter, TenMegahertzMonotonicAndOnTheSteadyClock) {
  EXPECT_EQ(GetPerfFrequency(), 10'000'000u);
  uint64_t previous = GetPerfCounter();
  ASSERT_NE(previous, 0u);
  for (int i = 0; i < 1'000'000; ++i) {
    const uint64_t now = GetPerfCounter();
    // Equal readings are allowed, since two calls can fall within the same 100 ns tick.
    ASSERT_GE(now, previous) << "read " << i;
    previous = now;
  }
  // Deadlines in ticks are waited for as steady-clock time points, so both must be one clock.
  const auto before = std::chrono::steady_clock::now().time_since_epoch();
  const uint64_t ticks = GetPerfCounter();
  const auto after = std::chrono::steady_clock::now().time_since_epoch();
  // A tick is 100 ns and the counter drops the remainder, so a reading of t stands for t*100 up to
  // t*100+99 ns. The lower bound takes the far end of that span; without the 99 a reading in the
  // same tick as `before` could fail.
  EXPECT_GE(std::chrono::nanoseconds(ticks * 100 + 99), before);
  EXPECT_LE(std::chrono::nanoseconds(ticks * 100), after);
}

TEST(PerfCounter, ConversionsFollowTheInstalledClock) {
  foundation::ManualClock clock(0, 0x0001000200030004ULL);
  foundation::ScopedClock scope(clock);
  const uint64_t v = 0x0001000200030004ULL;
  EXPECT_EQ(GetPerfCounter(), v);
  // x = 0x00010002 ^ 0x00030004 = 0x00020006; x ^ (x >> 16) = 0x0004.
  EXPECT_EQ(GetPerfCounterSeed16(), 0x0004);
  EXPECT_EQ(PerfDeadlineAfterMs(5), v + 50'000);
  EXPECT_EQ(GetPerfTime100ns(), v);
  EXPECT_EQ(GetPerfTimeMicroseconds(), v / 10);
  EXPECT_EQ(GetPerfTimeMilliseconds(), v / 10'000);
}

TEST(PerfCounter, UnitConversions) {
  EXPECT_EQ(MillisecondsToPerfTicks(1), 10'000u);
  EXPECT_EQ(MillisecondsToPerfTicks(1500), 15'000'000u);
  EXPECT_EQ(PerfTicksToMicroseconds(10'000'000), 1'000'000u);
  // 19 ticks are 1.9 microseconds; the fraction is dropped, not rounded.
  EXPECT_EQ(PerfTicksToMicroseconds(19), 1u);
  EXPECT_EQ(PerfTicksToMilliseconds(10'000'000), 1000u);
  EXPECT_EQ(PerfTicksToMilliseconds(9'999), 0u);
  // Products are formed in 128 bits: a year of uptime converts without wrapping.
  const uint64_t year = 365ULL * 86400 * 10'000'000;
  EXPECT_EQ(PerfTicksToMicroseconds(year), 365ULL * 86400 * 1'000'000);
  EXPECT_EQ(PerfTicksToMilliseconds(year), 365ULL * 86400 * 1000);
}

TEST(MulDiv, Table) {
  struct Case {
    int64_t a;
    uint32_t b, c;
    int64_t expected;
  };
  // Quotients are cut toward zero: -7 / 2 gives -3, not -4. The row with (1 << 62) + 12345 times
  // 1,000,000 overflows 64 bits before the division brings it back into range, so the product has
  // to be formed wider.
  const Case cases[] = {
      {-7, 1, 2, -3},
      {7, 1, 2, 3},
      {1LL << 40, 3, 3, 1LL << 40},
      {-(1LL << 40), 3, 3, -(1LL << 40)},
      {(1LL << 62) + 12345, 1'000'000, 10'000'000, ((1LL << 62) + 12345) / 10},
      {0, 5, 0, 0},  // a of 0 never divides
      {INT64_MIN + 1, 1, 1, INT64_MIN + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv64(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
  // 30 / 4 is 7.5 and gives 7, and the negative case gives -7.
  EXPECT_EQ(MulDivDouble(10, 3, 4), 7);
  EXPECT_EQ(MulDivDouble(-10, 3, 4), -7);
  // Here a divisor of 0 gives 0 even though the product is 25.
  EXPECT_EQ(MulDivDouble(5, 5, 0), 0);
  // A result too large for int64_t stops at INT64_MAX instead of wrapping.
  EXPECT_EQ(MulDivDouble(INT64_MAX, 4, 1), INT64_MAX);
  // Rounded up: the first tick at or after a clock position.
  EXPECT_EQ(MulDivCeil64(7, 1, 2), 4);
  // An exact quotient is not rounded up: 8 / 2 stays 4, the same as 7 / 2 rounded up.
  EXPECT_EQ(MulDivCeil64(8, 1, 2), 4);
  EXPECT_EQ(MulDivCeil64(0, 5, 3), 0);
  // A negative position gives 0, not the -3 that rounding up would give.
  EXPECT_EQ(MulDivCeil64(-7, 1, 2), 0);
  EXPECT_EQ(MulDivCeil64((1LL << 62) + 1, 10'000'000, 10'000'000), (1LL << 62) + 1);
  // 480 units at 48,000 a second last 10 ms, which is 100,000 ticks.
  EXPECT_EQ(MulDivCeil64(480, 10'000'000, 48'000), 100'000);
}

}  // namespace
