#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/statistics/repeat_limiter.h"
#include "foundation/time/clock.h"

namespace {

using foundation::ManualClock;
using foundation::ScopedClock;

TEST(RepeatLimiterTest, OneLineASecondWithTheCountLeftOutBetween) {
  ManualClock clock;
  ScopedClock scope{clock};
  RepeatLimiter limiter;
  uint64_t left_out = 99;

  EXPECT_TRUE(limiter.Admit(left_out));
  EXPECT_EQ(left_out, 0u);
  for (int i = 0; i < 5; ++i) {
    clock.AdvanceMs(100);
    EXPECT_FALSE(limiter.Admit(left_out));
  }
  clock.AdvanceMs(499);  // 999 ms after the first line
  EXPECT_FALSE(limiter.Admit(left_out));
  clock.AdvanceMs(1);
  EXPECT_TRUE(limiter.Admit(left_out));
  EXPECT_EQ(left_out, 6u);
  clock.AdvanceMs(5000);
  EXPECT_TRUE(limiter.Admit(left_out));
  EXPECT_EQ(left_out, 0u);
  EXPECT_EQ(limiter.Total(), 9u);
}

// A flood from several threads at one instant lets exactly one line through, and the rest are
// all counted for the next one.
TEST(RepeatLimiterTest, ConcurrentFloodAdmitsOneAndCountsTheRest) {
  ManualClock clock;
  ScopedClock scope{clock};
  RepeatLimiter limiter;
  constexpr int kThreads = 4;
  constexpr int kEach = 10000;
  std::vector<int> admitted(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&limiter, &admitted, t] {
      uint64_t left_out = 0;
      for (int i = 0; i < kEach; ++i) admitted[t] += limiter.Admit(left_out) ? 1 : 0;
    });
  }
  for (auto& thread : threads) thread.join();
  int total = 0;
  for (int a : admitted) total += a;
  EXPECT_EQ(total, 1);

  clock.AdvanceMs(1000);
  uint64_t left_out = 0;
  EXPECT_TRUE(limiter.Admit(left_out));
  EXPECT_EQ(left_out, static_cast<uint64_t>(kThreads * kEach - 1));
}

}  // namespace
