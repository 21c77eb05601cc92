#include "brain/watch_dog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "brain/base_brain.h"
#include "brain_test_support.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/time/clock.h"

namespace {

using namespace std::chrono_literals;

TEST(WatchDogTest, StartAndStopAreIdempotentAndLogged) {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  ScopedCountingDebugLog log;
  Core::WatchDog watchDog(nullptr, 10);
  watchDog.Stop();
  EXPECT_FALSE(watchDog.IsRunning());
  watchDog.Start();
  watchDog.Start();
  EXPECT_TRUE(watchDog.IsRunning());
  ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
  // Kicked every second, it never fires.
  for (int second = 0; second < 30; ++second) {
    watchDog.Kick();
    clock.AdvanceMs(1000);
  }
  watchDog.Stop();
  watchDog.Stop();
  EXPECT_FALSE(watchDog.IsRunning());
  const auto lines = log.Log().Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, L"CoreWatchDog: Started. TimeoutSec = 10");
  EXPECT_EQ(lines[1].text, L"CoreWatchDog: Stopped");
}

// A debug log whose direct lines (the crash path) go to standard error, where the death test
// reads them.
class StderrDirectLog : public CountingDebugLog {
 public:
  using CountingDebugLog::WriteDirect;
  void WriteDirect(const char* text, size_t length) override {
    std::fwrite(text, 1, length, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
};

// Waits until the brain's three clock waiters (the watchdog, the timer thread of its ticker and
// the storage writer) wait on the clock, and the threads that the last step woke have looked at it
// and gone back to sleep.
void Settle(foundation::ManualClock& clock) { clock.WaitForSettled(3, 5s); }

// Runs in the death test's child: a brain with a 10-second watchdog whose thread is blocked in a
// handler, on a manual clock moved one second at a time.
void RunBrainWithBlockedThread() {
  foundation::ManualClock clock;
  foundation::ScopedClock scope(clock);
  auto log = std::make_shared<StderrDirectLog>();
  SetEnvironmentDebugLogProvider([log] { return log; });
  brain_test::TempFolder root;
  brain_test::stdfs::create_directories(root.Path() / "storage");
  {
    std::ofstream out(root.Path() / "storage" / "BaseBrainConfig-BaseBrainConfig.json");
    out << R"({"key":"BaseBrainConfig","type":"BaseBrainConfig","value":{"WatchDogTimeoutSec":10}})";
  }
  Core::BrainInitParams params;
  params.RootFolder = Utf8ToWide(root.Path().string());
  Core::BaseBrain brain(params);
  if (!brain.Init().IsOk()) return;
  EXPECT_TRUE(brain.Start().IsOk());
  std::promise<void> never;
  std::shared_future<void> blocked = never.get_future().share();
  auto entered = std::make_shared<std::promise<void>>();
  std::future<void> inHandler = entered->get_future();
  brain.Send(Sync::MakeDoVoidFuncEvent([blocked, entered] {
    entered->set_value();
    blocked.wait();
  }));
  // The brain thread has taken the event and is held in it before the clock moves.
  if (inHandler.wait_for(5s) != std::future_status::ready) return;
  Settle(clock);
  for (int second = 1; second <= 12; ++second) {
    clock.AdvanceMs(1000);
    Settle(clock);
    std::fprintf(stderr, "alive after %d s\n", second);
  }
  // Real time: an abort the last step made due would have come within these seconds.
  std::this_thread::sleep_for(3s);
  std::fprintf(stderr, "never aborted\n");
  std::_Exit(0);
}

TEST(WatchDogDeathTest, BlockedBrainThreadAbortsAfterTimeoutPlusOneSecond) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No check at T + 1 = 11 s fires (the kick must be more than T + 1 s old); the one at 12 s does.
  EXPECT_EXIT(RunBrainWithBlockedThread(), testing::KilledBySignal(SIGABRT),
              "alive after 11 s\nCoreWatchDog: Main thread activity timeout detected\\. abort\\(\\)\n$");
}

}  // namespace
