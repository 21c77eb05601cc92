#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/support/realtime_switch.h"
#include "foundation/time/clock.h"
#include "net/sync/sync_manager_interface.h"
#include "support/counting_debug_log.h"
#include "support/recording_sync_target.h"

namespace {

using namespace Network;
using namespace std::chrono_literals;

using RecordingTarget = net_test::RecordingSyncTarget;

std::vector<int64_t> Steps(int64_t first, int64_t count, int64_t step) {
  std::vector<int64_t> positions;
  for (int64_t i = 0; i < count; ++i) positions.push_back(first + i * step);
  return positions;
}

// A manager ticked by the test on the manual clock, at 48000 Hz with steps of 480 (10 ms).
class SyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(manager->SetSyncType(ISyncManager::kTypeExternalTick).IsOk());
    ASSERT_TRUE(manager->SetSyncFreq(48000, 480).IsOk());
    manager->AddTarget(&target);
  }
  void TearDown() override { ASSERT_TRUE(manager->Stop().IsOk()); }

  size_t LinesWith(const std::wstring& text) { return log.Log().CountContaining(text); }

  ScopedCountingDebugLog log;
  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock{clock};
  std::unique_ptr<ISyncManager> manager = ISyncManager::Create(L"Sync", false);
  RecordingTarget target;
};

TEST_F(SyncManagerTest, TicksOncePerStepFromTheFirstReading) {
  ASSERT_TRUE(manager->Start().IsOk());
  manager->Tick();
  EXPECT_EQ(target.Positions(), Steps(0, 1, 480));
  clock.AdvanceTicks(99'999);  // a hair short of 10 ms
  manager->Tick();
  EXPECT_EQ(target.Positions().size(), 1u);
  clock.AdvanceTicks(1);
  manager->Tick();
  clock.AdvanceMs(10);
  manager->Tick();
  const auto notices = target.TakeNotices();
  ASSERT_EQ(notices.size(), 3u);
  for (size_t i = 0; i < notices.size(); ++i) {
    EXPECT_EQ(notices[i].position, static_cast<int64_t>(480 * i));
    EXPECT_EQ(notices[i].rate, 48000u);
    EXPECT_EQ(notices[i].source, static_cast<ISyncSource*>(manager.get()));
  }
}

TEST_F(SyncManagerTest, MissedStepsComeBackToBackUpToTwentyOne) {
  for (int64_t missed : {1, 5, 21}) {
    SCOPED_TRACE(missed);
    ASSERT_TRUE(manager->Start().IsOk());
    manager->Tick();
    const int64_t first = target.Positions().back();
    target.TakeNotices();
    clock.AdvanceMs(10 * static_cast<uint64_t>(missed));
    manager->Tick();
    EXPECT_EQ(target.Positions(), Steps(first + 480, missed, 480));
    target.TakeNotices();
    ASSERT_TRUE(manager->Stop().IsOk());
  }
  EXPECT_EQ(LinesWith(L"Sync FAIL"), 0u);

  // Twenty-two steps late: the tick state starts afresh, at position 0 and then one step.
  ASSERT_TRUE(manager->Start().IsOk());
  manager->Tick();
  target.TakeNotices();
  clock.AdvanceMs(220);
  manager->Tick();
  EXPECT_EQ(target.Positions(), Steps(0, 2, 480));
  EXPECT_EQ(LinesWith(L"Sync: Sync FAIL. Internal sync timeout."), 1u);
}

TEST_F(SyncManagerTest, StopAndStartKeepThePosition) {
  ASSERT_TRUE(manager->Start().IsOk());
  ASSERT_TRUE(manager->Start().IsOk());  // no effect
  manager->Tick();
  clock.AdvanceMs(10);
  manager->Tick();
  ASSERT_TRUE(manager->Stop().IsOk());
  ASSERT_TRUE(manager->Stop().IsOk());
  clock.AdvanceMs(500);
  manager->Tick();  // stopped: nothing
  EXPECT_EQ(target.Positions(), Steps(0, 2, 480));
  ASSERT_TRUE(manager->Start().IsOk());
  manager->Tick();  // the first tick after a start comes at once
  EXPECT_EQ(target.Positions(), Steps(0, 3, 480));
}

TEST_F(SyncManagerTest, SettingsAndRefusals) {
  log.Log().SetLoggingLevel(4);
  ErrInfo result = manager->SetSyncFreq(48000, 480);  // unchanged: nothing happens
  EXPECT_TRUE(result.IsOk());
  EXPECT_EQ(LinesWith(L"Set; Sync freq"), 0u);

  struct Refusal {
    ErrInfo result;
    const wchar_t* text;
  };
  RecordingTarget stranger;
  const std::unique_ptr<ISyncManager> fresh = ISyncManager::Create(L"", false);
  Refusal refusals[] = {
      {manager->SetSyncFreq(0, 480), L"Sync rate and step can not be 0"},
      {manager->SetSyncFreq(48000, 0), L"Sync rate and step can not be 0"},
      {manager->Init(SyncManagerInfo{}), L"Sync rate and step can not be 0"},
      {manager->DelTarget(&stranger), L"Sync target not found"},
      {fresh->Start(), L"Sync frequency not set"},
  };
  for (Refusal& refusal : refusals) {
    refusal.result.MarkHandled();
    EXPECT_EQ(refusal.result.GetErrorText(), refusal.text);
  }
  EXPECT_FALSE(fresh->IsRunning());
  EXPECT_EQ(manager->GetSyncRate(), 48000u);

  ASSERT_TRUE(manager->Start().IsOk());
  ErrInfo typeChange = manager->SetSyncType(ISyncManager::kTypeOwnThread);
  typeChange.MarkHandled();
  EXPECT_EQ(typeChange.GetErrorText(), L"Stop before changing sync type");
  EXPECT_STREQ(typeChange.GetMethod(), "Network::SyncManager::SetSyncType");

  // A new frequency restarts the tick count at once; the position goes on.
  manager->Tick();
  ASSERT_TRUE(manager->SetSyncFreq(16000, 160).IsOk());
  EXPECT_EQ(LinesWith(L"Sync: Set; Sync freq = 160/16000"), 1u);
  manager->Tick();
  EXPECT_EQ(target.Positions(), (std::vector<int64_t>{0, 480}));
  EXPECT_EQ(target.TakeNotices().back().rate, 16000u);

  ASSERT_TRUE(manager->DelTarget(&target).IsOk());
  clock.AdvanceMs(10);
  manager->Tick();
  EXPECT_TRUE(target.Positions().empty());
}

TEST_F(SyncManagerTest, SpeedScalesTheReading) {
  ASSERT_TRUE(manager->SetSpeed(2.0).IsOk());
  EXPECT_EQ(manager->GetSpeed(), 2.0);
  ASSERT_TRUE(manager->Start().IsOk());
  manager->Tick();
  clock.AdvanceMs(5);
  manager->Tick();
  EXPECT_EQ(target.Positions(), Steps(0, 2, 480));
  // Halving the speed while running moves the reading back by far more than a step.
  ASSERT_TRUE(manager->SetSpeed(1.0).IsOk());
  clock.AdvanceMs(10);
  manager->Tick();
  EXPECT_EQ(target.Positions(), Steps(0, 2, 480));
}

TEST_F(SyncManagerTest, ClockObjectReplacesTheCounter) {
  struct TestClock : ISyncClock {
    int64_t GetTime() override { return time; }
    uint32_t GetFrequency() override { return 1000; }
    int64_t time = 0;
  };
  auto source = std::make_shared<TestClock>();
  source->time = 5000;
  ASSERT_TRUE(manager->Init({1000, 10, 1, source}).IsOk());
  ASSERT_TRUE(manager->Start().IsOk());
  manager->Tick();
  clock.AdvanceMs(1000);  // the counter plays no part
  manager->Tick();
  source->time += 25;
  manager->Tick();
  EXPECT_EQ(target.Positions(), Steps(0, 3, 10));
}

// An external source at the manager's own rate that runs 1 % fast against the local clock.
TEST_F(SyncManagerTest, FollowsAnExternalSource) {
  ASSERT_TRUE(manager->Start().IsOk());
  manager->Tick();
  int64_t external = 4848;
  auto feed = [&](int rounds) {
    for (int i = 0; i < rounds; ++i) {
      clock.AdvanceMs(10);
      external += 485;
      manager->OnSync(nullptr, external, 48000);
      manager->Tick();
    }
  };
  // Five samples and a fifth of a second of external progress make the measurement valid.
  feed(20);
  EXPECT_EQ(LinesWith(L"Sync: Sync LOCK"), 0u);
  feed(1);
  EXPECT_EQ(LinesWith(L"Sync: Sync LOCK"), 1u);
  target.TakeNotices();
  feed(100);  // one second of local time
  const size_t ticks = target.TakeNotices().size();
  EXPECT_GE(ticks, 101u);
  EXPECT_LE(ticks, 102u);

  // A sample after more than two seconds of silence clears the measurement; the ticks go on
  // meanwhile, so the manager is never late.
  for (int i = 0; i < 201; ++i) {
    clock.AdvanceMs(10);
    manager->Tick();
  }
  EXPECT_EQ(LinesWith(L"Sync FAIL"), 0u);
  manager->OnSync(nullptr, external + 97000, 48000);
  manager->Tick();
  EXPECT_EQ(LinesWith(L"Sync: Sync FAIL"), 1u);
  EXPECT_EQ(LinesWith(L"Internal sync timeout"), 0u);

  // So does a notice without a position.
  feed(21);
  EXPECT_EQ(LinesWith(L"Sync: Sync LOCK"), 2u);
  manager->OnSync(nullptr, -1, 48000);
  manager->Tick();
  EXPECT_EQ(LinesWith(L"Sync: Sync FAIL"), 2u);
}

// The manager's own thread on the manual clock: it ticks at once when started, then once per
// step, and cannot stop itself from a target. Real-time scheduling is switched off, so that its
// refusal is reported whether or not this machine would grant it.
TEST(SyncManagerThreadTest, OwnThreadTicksOnTheClockInForce) {
  test_support::RealtimeSwitch realtimeOff(false);
  ScopedCountingDebugLog log;
  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock(clock);
  const std::unique_ptr<ISyncManager> manager = ISyncManager::Create(L"Threaded", false);
  RecordingTarget target;
  std::vector<std::wstring> stopResults;
  target.hook = [&] {
    ErrInfo result = manager->Stop();
    result.MarkHandled();
    stopResults.push_back(result.GetErrorText());
  };
  manager->AddTarget(&target);
  ASSERT_TRUE(manager->SetSyncFreq(48000, 480).IsOk());
  ASSERT_TRUE(manager->Start().IsOk());
  ASSERT_TRUE(target.WaitFor(1));
  for (size_t i = 2; i <= 5; ++i) {
    ASSERT_TRUE(clock.WaitForWaiters(1, 5s));
    clock.AdvanceMs(10);
    ASSERT_TRUE(target.WaitFor(i));
  }
  ASSERT_TRUE(manager->Stop().IsOk());
  EXPECT_FALSE(manager->IsRunning());
  EXPECT_EQ(target.Positions(), Steps(0, 5, 480));
  EXPECT_EQ(stopResults, std::vector<std::wstring>(5, L"Stop can not be called on the sync thread"));

  size_t started = 0, ended = 0, refused = 0;
  for (const auto& line : log.Log().Lines()) {
    started += line.text.find(L"Threaded: Sync thread started; Sync freq = 480/48000; service thread ID=") == 0;
    ended += line.text == L"Threaded: Sync thread ended";
    refused += line.text.find(L"Can not set realtime priority") != std::wstring::npos;
  }
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(ended, 1u);
  EXPECT_EQ(refused, 1u);
}

// A manager on its own thread on the manual clock, 480-frame steps at 48 kHz, started: its first
// tick delivered at `start` and its thread asleep until the next.
class SyncManagerAsleep : public ::testing::Test {
 protected:
  void Begin(const wchar_t* name) {
    manager = ISyncManager::Create(name, false);
    manager->AddTarget(&target);
    ASSERT_TRUE(manager->SetSyncFreq(48000, 480).IsOk());
    start = clock.PerfCounter();
    ASSERT_TRUE(manager->Start().IsOk());
    ASSERT_TRUE(target.WaitFor(1));
    ASSERT_TRUE(clock.WaitForDeadline(start + 100'000, 5s));
  }

  ScopedCountingDebugLog log;
  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock{clock};
  RecordingTarget target;
  std::unique_ptr<ISyncManager> manager;
  uint64_t start = 0;
};

// The own thread sleeps to the counter value at which the next tick falls due, to the 100-ns
// tick, and wakes before it only when something changes that deadline.
TEST_F(SyncManagerAsleep, SleepsUntilTheNextTickIsDue) {
  ASSERT_NO_FATAL_FAILURE(Begin(L"Sleeper"));
  clock.AdvanceTicks(99'999);  // not due yet: the thread sleeps on
  EXPECT_EQ(clock.NextDeadline(), start + 100'000);
  EXPECT_EQ(target.Positions().size(), 1u);
  clock.AdvanceTicks(1);
  ASSERT_TRUE(target.WaitFor(2));
  ASSERT_TRUE(clock.WaitForDeadline(start + 200'000, 5s));

  // A new frequency ticks at once and sleeps one new step from there.
  ASSERT_TRUE(manager->SetSyncFreq(16000, 320).IsOk());
  ASSERT_TRUE(target.WaitFor(3));
  ASSERT_TRUE(clock.WaitForDeadline(start + 100'000 + 200'000, 5s));
  EXPECT_EQ(target.Positions(), (std::vector<int64_t>{0, 480, 960}));
  ASSERT_TRUE(manager->Stop().IsOk());
}

// A held thread (the whole process stopped for 300 ms) finds the tick 29 steps late: it starts the
// tick state afresh from the reading it woke at and sleeps one step from there, so the targets
// are called again at once and every 10 ms after, not once the old schedule would have come.
TEST_F(SyncManagerAsleep, TicksOnAtOnceAfterAnInternalSyncTimeout) {
  ASSERT_NO_FATAL_FAILURE(Begin(L"Held"));

  clock.AdvanceMs(300);
  ASSERT_TRUE(target.WaitFor(3));
  ASSERT_TRUE(clock.WaitForDeadline(start + 3'100'000, 5s));
  EXPECT_EQ(log.Log().CountContaining(L"Held: Sync FAIL. Internal sync timeout."), 1u);
  for (size_t i = 4; i <= 6; ++i) {
    clock.AdvanceMs(10);
    ASSERT_TRUE(target.WaitFor(i));
    ASSERT_TRUE(clock.WaitForDeadline(start + 3'100'000 + 100'000 * (i - 3), 5s)) << i;
  }
  EXPECT_EQ(target.Positions(), (std::vector<int64_t>{0, 0, 480, 960, 1440, 1920}));
  ASSERT_TRUE(manager->Stop().IsOk());
}

// An external clock 1 % fast, fed from another thread while the manager sleeps: the sample that
// makes the measurement valid wakes the thread, which locks at once and sleeps to the followed
// clock's next tick (476 local units after the last tick instead of 480).
TEST(SyncManagerThreadTest, WakesWhenAFollowedClockLocks) {
  ScopedCountingDebugLog log;
  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock(clock);
  const std::unique_ptr<ISyncManager> manager = ISyncManager::Create(L"Follower", false);
  RecordingTarget target;
  manager->AddTarget(&target);
  ASSERT_TRUE(manager->SetSyncFreq(48000, 480).IsOk());
  const uint64_t start = clock.PerfCounter();
  ASSERT_TRUE(manager->Start().IsOk());
  for (int64_t i = 0; i <= 20; ++i) {
    ASSERT_TRUE(target.WaitFor(static_cast<size_t>(i + 1)));
    ASSERT_TRUE(clock.WaitForDeadline(start + 100'000 * static_cast<uint64_t>(i + 1), 5s)) << i;
    EXPECT_EQ(log.Log().CountContaining(L"Follower: Sync LOCK"), 0u);
    manager->OnSync(nullptr, 4848 + 485 * i, 48000);
    if (i < 20) clock.AdvanceMs(10);
  }
  // 476 units of 48 kHz after the last tick at 200 ms: 2'099'166.7 ticks, rounded up.
  ASSERT_TRUE(clock.WaitForDeadline(start + 2'099'167, 5s));
  EXPECT_EQ(log.Log().CountContaining(L"Follower: Sync LOCK"), 1u);
  EXPECT_EQ(target.Positions().size(), 21u);
  ASSERT_TRUE(manager->Stop().IsOk());
}

}  // namespace
