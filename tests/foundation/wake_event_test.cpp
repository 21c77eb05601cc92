// The sticky wake-up: a signal given before the wait is kept, taken once, and a timed wait ends
// on the clock in force.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/threads/wake_event.h"
#include "foundation/time/clock.h"

namespace os {
namespace {

// Signals do not add up: two calls of Set before the wait let one wait through, and the next finds
// nothing.
TEST(WakeEventTest, KeepsASignalUntilAWaitTakesIt) {
  WakeEvent event;
  event.Set();
  event.Set();
  event.Wait();  // returns at once
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  EXPECT_FALSE(event.WaitForMs(0));  // taken: nothing left
}

TEST(WakeEventTest, TimedWaitEndsOnTheManualClockOrOnASignal) {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  WakeEvent event;
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = event.WaitForMs(500) ? 1 : 0; });
  // The waiter must be waiting before the clock moves. Otherwise it could work out its deadline
  // from the later time, and the 500 ms below would not reach it.
  ASSERT_TRUE(clock.WaitForWaiters(1, std::chrono::seconds(5)));
  clock.AdvanceMs(499);
  EXPECT_EQ(result.load(), -1);
  clock.AdvanceMs(1);
  waiter.join();
  EXPECT_EQ(result.load(), 0);

  // The clock stands still from here, so the signal alone can end this wait and turn the earlier 0
  // into 1.
  std::thread signalled([&] { result = event.WaitForMs(500) ? 1 : 0; });
  ASSERT_TRUE(clock.WaitForWaiters(1, std::chrono::seconds(5)));
  event.Set();
  signalled.join();
  EXPECT_EQ(result.load(), 1);
}

TEST(WakeEventTest, WaitUntilEndsAtItsDeadlineOnTheManualClock) {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  WakeEvent event;
  std::atomic<int> result{-1};
  // The extra tick puts the deadline just past a whole millisecond: after 300 ms the wait must
  // still hold, and one tick more ends it.
  const uint64_t deadline = clock.PerfCounter() + 300 * foundation::kTicksPerMillisecond + 1;
  std::thread waiter([&] { result = event.WaitUntil(deadline) ? 1 : 0; });
  ASSERT_TRUE(clock.WaitForDeadline(deadline, std::chrono::seconds(5)));
  clock.AdvanceMs(300);
  EXPECT_EQ(result.load(), -1);
  clock.AdvanceTicks(1);
  waiter.join();
  EXPECT_EQ(result.load(), 0);

  std::thread forever([&] { result = event.WaitUntil(foundation::kNoDeadline) ? 1 : 0; });
  ASSERT_TRUE(clock.WaitForWaiters(1, std::chrono::seconds(5)));
  // An hour passes without ending a wait that has no deadline; `result` still holds the 0 of the
  // wait before.
  clock.AdvanceMs(3'600'000);
  EXPECT_EQ(result.load(), 0);
  event.Set();
  forever.join();
  EXPECT_EQ(result.load(), 1);
}

}  // namespace
}  // namespace os
