// The traced lock guard on a manual clock: the "LOCK: " line when the whole span reaches the
// threshold, exact to the millisecond, with its optional place; nothing below the threshold; and
// about one such line a second however many locks are held too long, with the count said after.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/statistics/repeat_reporter.h"
#include "foundation/threads/thread_id.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/clock.h"
#include "support/counting_debug_log.h"
#include "support/wait_for.h"

namespace {

// True once the thread of kernel id `tid` sleeps (here: blocked on the mutex).
bool WaitUntilSleeping(uint32_t tid) {
  return test_support::WaitFor(
      [&] {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
      },
      std::chrono::seconds(10));
}

class TimedLockGuardTest : public ::testing::Test {
 protected:
  // A guard on another thread waits `waitMs` for the mutex and then holds it `holdMs`, on the
  // manual clock. Returns the lines written.
  std::vector<CountingDebugLog::Line> WaitAndHold(uint64_t waitMs, uint64_t holdMs, bool withPlace) {
    _log.Log().Clear();
    NamedMutex mutex(L"Test::Mutex");
    mutex.lock();
    std::atomic<uint32_t> tid{0};
    std::atomic<bool> acquired{false};
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    std::thread guardThread([&] {
      tid = CurrentThreadId();
      if (withPlace) {
        TIMED_LOCK_GUARD_AT(guard, mutex, L"Open", "Test::Locker");
        Hold(acquired, gate, opened, release);
      } else {
        TimedLockGuard guard(mutex, L"Open");
        Hold(acquired, gate, opened, release);
      }
    });
    while (tid.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(WaitUntilSleeping(tid.load()));
    _clock.AdvanceMs(waitMs);
    mutex.unlock();
    while (!acquired.load()) std::this_thread::yield();
    _clock.AdvanceMs(holdMs);
    {
      std::lock_guard<std::mutex> lock(gate);
      release = true;
    }
    opened.notify_all();
    guardThread.join();
    return _log.Log().Lines();
  }

  static void Hold(std::atomic<bool>& acquired, std::mutex& gate, std::condition_variable& opened, bool& release) {
    acquired = true;
    std::unique_lock<std::mutex> lock(gate);
    opened.wait(lock, [&] { return release; });
  }

  // Each test's clock starts an hour after the last one's: the "LOCK: " lines share one limiter
  // for the process, which must not take a line of this test for a repeat of the last test's.
  static uint64_t NextStart() {
    static uint64_t tests = 0;
    return foundation::ManualClock::kDefaultPerfCounter + ++tests * 3600 * foundation::kTicksPerSecond;
  }

  ScopedCountingDebugLog _log;
  foundation::ManualClock _clock{foundation::ManualClock::kDefaultWallTime100ns, NextStart()};
  foundation::ScopedClock _useClock{_clock};
};

TEST_F(TimedLockGuardTest, AWaitOf3AndAHoldOf2WriteTheLine) {
  const auto lines = WaitAndHold(3, 2, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, L"LOCK: Test::Mutex Open: Total=5 Waiting=3 Owning=2 Release=0");
  EXPECT_EQ(lines[0].level, -1);
}

TEST_F(TimedLockGuardTest, AWaitOf1AndAHoldOf3WriteNothing) { EXPECT_TRUE(WaitAndHold(1, 3, false).empty()); }

TEST_F(TimedLockGuardTest, AGuardThatKnowsItsPlaceNamesIt) {
  const auto lines = WaitAndHold(0, 7, true);
  ASSERT_EQ(lines.size(), 1u);
  const std::wstring& text = lines[0].text;
  EXPECT_EQ(text.rfind(L"LOCK: Test::Mutex Open: Total=7 Waiting=0 Owning=7 Release=0 Method=Test::Locker File=", 0), 0u)
      << text;
  EXPECT_NE(text.find(L"timed_lock_guard_test.cpp Line="), std::wstring::npos) << text;
}

TEST_F(TimedLockGuardTest, AnEmptyLabelLeavesABlankBeforeTheColonAndARecursiveGuardMeasuresItsOwnSpan) {
  NamedMutex mutex(L"Test::Mutex");
  {
    TimedLockGuard outer(mutex);
    _clock.AdvanceMs(2);
    {
      TimedLockGuard inner(mutex);
      _clock.AdvanceMs(6);
    }
    // A second later, so that the outer line is not a repeat within the second.
    _clock.AdvanceMs(1000);
  }
  const auto lines = _log.Log().Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, L"LOCK: Test::Mutex : Total=6 Waiting=0 Owning=6 Release=0");
  EXPECT_EQ(lines[1].text, L"LOCK: Test::Mutex : Total=1008 Waiting=0 Owning=1008 Release=0");
}

// 80 long holds a second for 3 seconds (a flood of large messages read under a socket's lock):
// one line a second, and the holds left out after the last are said a second after it, when no
// lock is held long any more. Every hold is counted once: on its own line or in a count.
TEST_F(TimedLockGuardTest, AFloodOfLongHoldsGivesALineASecondAndSaysTheRestAfter) {
  NamedMutex mutex(L"Test::Mutex");
  constexpr int kHolds = 240;
  for (int i = 0; i < kHolds; ++i) {
    TimedLockGuard guard(mutex, L"Read");
    _clock.AdvanceMs(12);
    _clock.AdvanceMs(i % 80 == 79 ? 41 : 0);  // 80 holds of 12 ms and a pause of 41 ms: a second
  }
  EXPECT_EQ(_log.Log().Count(), 3u);
  _clock.AdvanceMs(1000);
  RepeatReporter::Instance().ReportDue();
  const auto lines = _log.Log().Lines();
  ASSERT_EQ(lines.size(), 4u);
  uint64_t said = 0;
  for (const CountingDebugLog::Line& line : lines) {
    EXPECT_EQ(line.text.rfind(L"LOCK: Test::Mutex Read: Total=12 Waiting=0 Owning=12 Release=0", 0), 0u) << line.text;
    EXPECT_EQ(line.level, -1);
    const size_t count = line.text.find(L" (");
    said += 1 + (count == std::wstring::npos ? 0 : std::stoull(line.text.substr(count + 2)));
  }
  // The last line repeats the kept text with the count alone; it is no hold of its own.
  EXPECT_EQ(said - 1, static_cast<uint64_t>(kHolds));
  EXPECT_EQ(lines.back().text, L"LOCK: Test::Mutex Read: Total=12 Waiting=0 Owning=12 Release=0 (79 more left out)");
}

}  // namespace
