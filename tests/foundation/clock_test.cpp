/*
 * Checks that a wait on a manual clock ends when the test moves time or its predicate turns true,
 * that scoped clocks nest and restore, and that the real clock honours deadlines. Waiter runs one
 * wait on its own thread against whatever clock is current there, so a ScopedClock must be in
 * place before a Waiter is built. Deadlines are in clock ticks, but the 5 s and 20 ms limits are
 * real time: the first bounds a wake-up that must come, the second is how long a thread is watched
 * for staying asleep.
 */
#include "foundation/time/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/time/perf_counter.h"

namespace {

using foundation::CurrentClock;
using foundation::kTicksPerSecond;
using foundation::ManualClock;
using foundation::ScopedClock;
using namespace std::chrono_literals;

constexpr uint64_t kHour = 3600 * kTicksPerSecond;

// A waiter on its own thread: waits on the clock in force for `deadline` or for `done`.
class Waiter {
 public:
  // The clock is looked up when the new thread runs, not here. The stored result is true if done_
  // ended the wait and false if the deadline did.
  explicit Waiter(uint64_t deadline) {
    result_ = std::async(std::launch::async, [this, deadline] {
      std::unique_lock<std::mutex> lock(mutex_);
      return CurrentClock().WaitUntil(lock, cv_, deadline, [this] { return done_; });
    });
  }
  // A test may leave with its deadline never reached; without this the future's destructor would
  // block for good.
  ~Waiter() { Finish(); }
  // Ends the wait through the predicate, as a producer would.
  void Finish() {
    {
      // Setting done_ under the mutex keeps the change from falling between the waiter's predicate
      // check and its going to sleep, where the notification would be missed.
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
  }
  // Tells only that the wait has ended, for either reason; Result gives the reason.
  bool Woke(std::chrono::milliseconds within = 5s) {
    return result_.wait_for(within) == std::future_status::ready;
  }
  // Blocks until the wait ends and empties the future, so call it once and not before a later
  // Woke.
  bool Result() { return result_.get(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  // Declared last, so destroyed first: a future from std::async joins its thread in its
  // destructor, while the mutex and condition variable that thread uses still exist.
  std::future<bool> result_;
};

TEST(ManualClock, StandsStillUntilMoved) {
  ManualClock clock;
  EXPECT_EQ(clock.PerfCounter(), ManualClock::kDefaultPerfCounter);
  EXPECT_EQ(clock.WallTime100ns(), ManualClock::kDefaultWallTime100ns);
  clock.Advance(90min);
  // 90 minutes are 5400 seconds; the wall clock moves by the same span in 100 ns units, 10,000,000
  // to the second.
  EXPECT_EQ(clock.PerfCounter(), ManualClock::kDefaultPerfCounter + 5400 * kTicksPerSecond);
  EXPECT_EQ(clock.WallTime100ns(), ManualClock::kDefaultWallTime100ns + 5400 * 10'000'000LL);
  // A step of the wall clock leaves the counter alone.
  clock.SetWallTime100ns(0);
  EXPECT_EQ(clock.WallTime100ns(), 0);
  EXPECT_EQ(clock.PerfCounter(), ManualClock::kDefaultPerfCounter + 5400 * kTicksPerSecond);
  clock.AdvanceTo(clock.PerfCounter() - 1);  // never backwards
  EXPECT_EQ(clock.PerfCounter(), ManualClock::kDefaultPerfCounter + 5400 * kTicksPerSecond);
  EXPECT_THROW(clock.Advance(-1ms), std::invalid_argument);
}

TEST(ScopedClock, InstallsNestsAndRestores) {
  foundation::Clock* real = &CurrentClock();
  EXPECT_EQ(foundation::InstalledClock(), nullptr);
  // The wall time comes first and the counter second, so the counter reads 2000 and the wall clock
  // 1000.
  ManualClock outer(1000, 2000);
  {
    ScopedClock outer_scope(outer);
    EXPECT_EQ(&CurrentClock(), &outer);
    EXPECT_EQ(GetPerfCounter(), 2000u);
    EXPECT_EQ(GetWallTime100ns(), 1000);
    ManualClock inner(3000, 4000);
    {
      ScopedClock inner_scope(inner);
      EXPECT_EQ(GetPerfCounter(), 4000u);
    }
    EXPECT_EQ(GetPerfCounter(), 2000u);
  }
  EXPECT_EQ(&CurrentClock(), real);
  const int64_t wall = GetWallTime100ns();
  EXPECT_GT(wall, ManualClock::kDefaultWallTime100ns);  // the machine's clock is past 2024
}

TEST(ManualClock, AnHourPassesAtOnceAndWakesTheWaiter) {
  ManualClock clock;
  ScopedClock scope(clock);
  const auto started = std::chrono::steady_clock::now();
  Waiter waiter(clock.PerfCounter() + kHour);
  ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
  clock.Advance(59min);
  // At 59 of 60 minutes the wait must still stand; the next minute brings it exactly to its
  // deadline.
  EXPECT_FALSE(waiter.Woke(20ms));  // not yet due
  clock.Advance(1min);
  ASSERT_TRUE(waiter.Woke());
  EXPECT_FALSE(waiter.Result());  // woken by the deadline, not the predicate
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(clock.WaiterCount(), 0u);
}

TEST(ManualClock, WakesOnlyTheWaitersThatAreDue) {
  ManualClock clock;
  ScopedClock scope(clock);
  const uint64_t now = clock.PerfCounter();
  Waiter minute(now + 60 * kTicksPerSecond);
  Waiter hour(now + kHour);
  Waiter day(now + 24 * kHour);
  ASSERT_TRUE(clock.WaitForWaiters(3, 5s));
  EXPECT_EQ(clock.NextDeadline(), now + 60 * kTicksPerSecond);
  EXPECT_TRUE(clock.WaitForDeadline(now + kHour, 5s));  // armed, though not the next one
  // Nobody waits for the two-hour mark, so this gives up after 20 ms of real time.
  EXPECT_FALSE(clock.WaitForDeadline(now + 2 * kHour, 20ms));
  // A second waiter on the same deadline must be counted separately, which gives 2 for that tick
  // but not 3.
  Waiter secondHour(now + kHour);
  EXPECT_TRUE(clock.WaitForDeadlineCount(now + kHour, 2, 5s));
  EXPECT_FALSE(clock.WaitForDeadlineCount(now + kHour, 3, 20ms));
  // The minute waiter and both hour waiters are due now. The day waiter stays registered until 23
  // more hours make 24.
  clock.Advance(1h);
  EXPECT_TRUE(secondHour.Woke());
  EXPECT_TRUE(minute.Woke());
  EXPECT_TRUE(hour.Woke());
  EXPECT_FALSE(day.Woke(20ms));
  EXPECT_EQ(clock.WaiterCount(), 1u);
  clock.Advance(23h);
  EXPECT_TRUE(day.Woke());
}

TEST(ManualClock, ProducerNotificationEndsTheWaitBeforeTheDeadline) {
  ManualClock clock;
  ScopedClock scope(clock);
  Waiter waiter(foundation::kNoDeadline);
  ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
  clock.Advance(24h * 365);  // no deadline: time alone never ends it
  EXPECT_FALSE(waiter.Woke(20ms));
  waiter.Finish();
  ASSERT_TRUE(waiter.Woke());
  EXPECT_TRUE(waiter.Result());
  EXPECT_EQ(clock.WaiterCount(), 0u);
}

TEST(ManualClock, NoWakeUpIsLostWhenAdvanceRacesTheWaiter) {
  ManualClock clock;
  ScopedClock scope(clock);
  for (int i = 0; i < 200; ++i) {
    Waiter waiter(clock.PerfCounter() + 1);
    // The deadline was fixed before this step, so a waiter that arrives late finds it already
    // reached and must return without any further advance.
    clock.AdvanceTicks(1);  // before, during or after the waiter's registration
    ASSERT_TRUE(waiter.Woke()) << "round " << i;
    // Producers notifying at the same time as the clock moves.
    Waiter both(clock.PerfCounter() + 1);
    // Either the predicate or the deadline may win here, so only the waking is checked and not the
    // result.
    std::thread producer([&] { both.Finish(); });
    clock.AdvanceTicks(1);
    producer.join();
    ASSERT_TRUE(both.Woke()) << "round " << i;
  }
  EXPECT_EQ(clock.WaiterCount(), 0u);
}

TEST(ManualClock, SleepUntilEndsWhenTheClockGetsThere) {
  ManualClock clock;
  // 86,400,000 ms are 24 hours, reached below as 23 + 1. The sleep is called on this clock
  // directly, so no ScopedClock is needed.
  auto sleeper = std::async(std::launch::async, [&] { clock.SleepForMs(86'400'000); });
  ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
  clock.Advance(23h);
  EXPECT_EQ(sleeper.wait_for(20ms), std::future_status::timeout);
  clock.Advance(1h);
  EXPECT_EQ(sleeper.wait_for(5s), std::future_status::ready);
}

TEST(RealClock, WaitsForTheDeadlineOrThePredicate) {
  // The cast is valid only while no ScopedClock is installed, since CurrentClock would then return
  // that clock.
  foundation::RealClock& clock = static_cast<foundation::RealClock&>(CurrentClock());
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  // A deadline already passed: the predicate is asked once and nothing waits.
  int asked = 0;
  EXPECT_FALSE(clock.WaitUntil(lock, cv, clock.PerfCounter() - 1, [&] {
    ++asked;
    return false;
  }));
  EXPECT_EQ(asked, 2);
  const uint64_t start = clock.PerfCounter();
  EXPECT_FALSE(clock.WaitForMs(lock, cv, 20, [] { return false; }));
  // Only the lower bound is checked, because a busy machine may wake the thread later.
  EXPECT_GE(clock.PerfCounter() - start, 20 * foundation::kTicksPerMillisecond);

  bool done = false;
  // This thread holds the mutex, so the producer can set done only once the wait has released it.
  std::thread producer([&] {
    std::lock_guard<std::mutex> guard(mutex);
    done = true;
    cv.notify_all();
  });
  EXPECT_TRUE(clock.WaitForMs(lock, cv, 60'000, [&] { return done; }));
  // Had the wait timed out, the producer could still need the mutex, and joining it with the lock
  // held would deadlock.
  lock.unlock();
  producer.join();
}

}  // namespace
