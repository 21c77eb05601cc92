#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "foundation/time/clock.h"
#include "foundation/workers/delayed_switch.h"
#include "foundation/workers/shared_init_guard.h"

namespace {

TEST(SharedInitGuardTest, FirstUserInitialisesLastUserTearsDown) {
  static SharedInitGuard guard;
  int inits = 0, terms = 0;
  for (int i = 0; i < 3; ++i) guard.Acquire([&] { ++inits; });
  EXPECT_EQ(inits, 1);
  EXPECT_FALSE(guard.Release([&] { ++terms; }));
  EXPECT_FALSE(guard.Release([&] { ++terms; }));
  EXPECT_TRUE(guard.Release([&] { ++terms; }));
  EXPECT_EQ(terms, 1);
  // A new first user initialises again.
  guard.Acquire([&] { ++inits; });
  EXPECT_EQ(inits, 2);
  EXPECT_TRUE(guard.Release([&] { ++terms; }));
}

TEST(SharedInitGuardTest, ConcurrentUsersInitialiseAndTearDownOnce) {
  static SharedInitGuard guard;
  constexpr int kThreads = 16;
  std::atomic<int> inits{0}, terms{0}, ready_before_init{0}, term_results{0};
  std::atomic<bool> initialised{false};
  std::barrier all_acquired(kThreads);
  std::vector<std::thread> users;
  for (int i = 0; i < kThreads; ++i) {
    users.emplace_back([&] {
      guard.Acquire([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // real time: others arrive meanwhile
        ++inits;
        initialised = true;
      });
      if (!initialised.load()) ++ready_before_init;
      all_acquired.arrive_and_wait();
      term_results += guard.Release([&] { ++terms; }) ? 1 : 0;
    });
  }
  for (std::thread& user : users) user.join();
  EXPECT_EQ(inits.load(), 1);
  EXPECT_EQ(terms.load(), 1);
  EXPECT_EQ(term_results.load(), 1);
  EXPECT_EQ(ready_before_init.load(), 0);
  EXPECT_EQ(guard.GetUserCount(), 0);
}

// A last user leaving while a new first user arrives, over and over: the set-up is never torn
// down under a user, and init and term alternate.
TEST(SharedInitGuardTest, ReleaseRacingWithNewFirstUser) {
  static SharedInitGuard guard;
  std::atomic<int> live{0};  // 1 while initialised
  std::atomic<int> faults{0};
  auto user = [&] {
    for (int i = 0; i < 300; ++i) {
      guard.Acquire([&] {
        if (live.fetch_add(1) != 0) ++faults;
      });
      if (live.load() != 1) ++faults;
      guard.Release([&] {
        if (live.fetch_sub(1) != 1) ++faults;
      });
    }
  };
  std::thread a(user), b(user);
  a.join();
  b.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(live.load(), 0);
}

TEST(DelayedSwitchTest, WithoutDelaysChangesAtOnce) {
  DelayedSwitch toggle(false);
  EXPECT_TRUE(toggle.Set(true));
  EXPECT_TRUE(toggle.Get());
  EXPECT_FALSE(toggle.Set(true));
  EXPECT_TRUE(toggle.Set(false));
}

TEST(DelayedSwitchTest, OnDelayNeedsTheRequestToStand) {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  DelayedSwitch toggle(false);
  toggle.SetOnDelayMs(100);
  struct Step {
    uint64_t advance_ms;
    bool requested;
    bool changed;
  };
  const Step steps[] = {
      {0, true, false},    // 0 ms: the request starts
      {50, true, false},   // 50 ms
      {0, false, false},   // asking for the current state cancels
      {20, true, false},   // 70 ms: starts anew
      {60, true, false},   // 130 ms: only 60 ms since the new start
      {40, true, true},    // 170 ms: 100 ms stood
      {0, false, true},    // no off delay
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    clock.AdvanceMs(steps[i].advance_ms);
    EXPECT_EQ(toggle.Set(steps[i].requested), steps[i].changed) << "step " << i;
  }
  EXPECT_FALSE(toggle.Get());
}

}  // namespace
