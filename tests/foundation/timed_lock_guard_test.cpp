// The traced lock guard on a manual clock: the "LOCK: " line when the whole span reaches the
// threshold, exact to the millisecond, with its optional place; nothing below the threshold.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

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

  ScopedCountingDebugLog _log;
  foundation::ManualClock _clock;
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
  }
  const auto lines = _log.Log().Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, L"LOCK: Test::Mutex : Total=6 Waiting=0 Owning=6 Release=0");
  EXPECT_EQ(lines[1].text, L"LOCK: Test::Mutex : Total=8 Waiting=0 Owning=8 Release=0");
}

}  // namespace
