/*
 * Drives cmn::SimpleTimerCb with a clock that moves only when a test advances it. A test arms
 * timers and advances the clock; the callbacks run on another thread and add their names to one
 * Firings record, and the test blocks on that record before it checks the order. Absence is shown
 * with a probe: a timer due later than the suspect one, whose firing proves that the suspect was
 * passed over. The last but one test uses the real clock instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/time/clock.h"
#include "foundation/timers/simple_timer.h"

namespace {

using foundation::ManualClock;
using foundation::ScopedClock;

// Records which timer fired, in order; a test waits (in real time) for a number of firings.
class Firings {
 public:
  void Add(std::string name) {
    std::lock_guard<std::mutex> lock(mutex_);
    names_.push_back(std::move(name));
    changed_.notify_all();
  }
  // Counts all firings since the fixture was made, not new ones, so callers pass running totals.
  // Firings that came before the call satisfy the predicate at once, and after five seconds
  // without enough of them the result is false rather than a hang.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return names_.size() >= count; });
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
};

class SimpleTimerTest : public ::testing::Test {
 protected:
  // The callback copies the name but keeps a pointer to the fixture. Timers are locals of the test
  // body, so they are destroyed before firings_ is.
  std::function<void()> Record(const std::string& name) {
    return [this, name] { firings_.Add(name); };
  }

  ManualClock clock_;
  // Declared after clock_, which it refers to, so it is also destroyed before it.
  ScopedClock scope_{clock_};
  Firings firings_;
};

TEST_F(SimpleTimerTest, DueTimersFireInDueThenArmingOrder) {
  cmn::SimpleTimerCb a(Record("a")), b(Record("b")), c(Record("c")), early(Record("early"));
  ASSERT_TRUE(a.Start(50));
  ASSERT_TRUE(b.Start(50));
  ASSERT_TRUE(c.Start(50));
  ASSERT_TRUE(early.Start(20));
  // One advance makes all four due: early at 20, the others together at 50, where only the arming
  // order can separate them.
  clock_.AdvanceMs(50);
  ASSERT_TRUE(firings_.WaitFor(4));
  EXPECT_EQ(firings_.Names(), (std::vector<std::string>{"early", "a", "b", "c"}));
}

TEST_F(SimpleTimerTest, StartOnArmedTimerMovesIt) {
  cmn::SimpleTimerCb moved(Record("moved")), probe(Record("probe"));
  ASSERT_TRUE(moved.Start(100));
  ASSERT_TRUE(moved.Start(300));
  ASSERT_TRUE(probe.Start(150));
  // At 150 the first due time of 100 has passed. Had the second Start added to it instead of
  // replacing it, "moved" would come before "probe".
  clock_.AdvanceMs(150);
  ASSERT_TRUE(firings_.WaitFor(1));
  clock_.AdvanceMs(150);
  ASSERT_TRUE(firings_.WaitFor(2));
  // Callbacks run in due order, so once the last probe has fired nothing earlier is pending.
  ASSERT_TRUE(probe.Start(1000));
  clock_.AdvanceMs(1000);
  ASSERT_TRUE(firings_.WaitFor(3));
  EXPECT_EQ(firings_.Names(), (std::vector<std::string>{"probe", "moved", "probe"}));
}

TEST_F(SimpleTimerTest, ZeroDelayFiresOnceTheCounterHasMoved) {
  cmn::SimpleTimerCb now(Record("now"));
  ASSERT_TRUE(now.Start(0));
  clock_.AdvanceTicks(1);
  ASSERT_TRUE(firings_.WaitFor(1));
}

TEST_F(SimpleTimerTest, CallbackRearmsItself) {
  std::atomic<int> count{0};
  cmn::SimpleTimerCb* self = nullptr;
  cmn::SimpleTimerCb periodic([&] {
    // Rearms at counts 0 and 1 but not at 2, which gives three firings, at 100, 200 and 300. Start
    // must come before Add: once WaitFor returns, the next due time is already set from the
    // present clock, so the next advance reaches it.
    if (count.load() < 2) self->Start(100);
    ++count;
    firings_.Add("tick");
  });
  // Set before the first Start, so the callback never sees the null pointer.
  self = &periodic;
  ASSERT_TRUE(periodic.Start(100));
  for (size_t i = 1; i <= 3; ++i) {
    clock_.AdvanceMs(100);
    ASSERT_TRUE(firings_.WaitFor(i));
  }
  cmn::SimpleTimerCb probe(Record("probe"));
  // Due at 800, well after a fourth tick at 400 would have been, so the fourth entry must be the
  // probe and count stays 3.
  probe.Start(500);
  clock_.AdvanceMs(500);
  ASSERT_TRUE(firings_.WaitFor(4));
  EXPECT_EQ(count.load(), 3);
}

TEST_F(SimpleTimerTest, StopFromInsideCallback) {
  cmn::SimpleTimerCb other(Record("other"));
  cmn::SimpleTimerCb* self = nullptr;
  std::vector<bool> results;
  cmn::SimpleTimerCb first([&] {
    results.push_back(self->Stop());   // already taken: not armed
    results.push_back(other.Stop());   // armed for later: disarmed
    self->Start(10);
    results.push_back(self->Stop());   // armed again by itself: disarmed
    firings_.Add("first");
  });
  self = &first;
  ASSERT_TRUE(first.Start(100));
  ASSERT_TRUE(other.Start(200));
  clock_.AdvanceMs(100);
  // The callback fills results before Add, and both Add and WaitFor take the same mutex, so the
  // test thread may read the vector afterwards.
  ASSERT_TRUE(firings_.WaitFor(1));
  cmn::SimpleTimerCb probe(Record("probe"));
  // Due at 600, later than other (200) and the rearmed first (110), so either would show up in the
  // names if Stop had failed.
  probe.Start(500);
  clock_.AdvanceMs(500);
  ASSERT_TRUE(firings_.WaitFor(2));
  EXPECT_EQ(firings_.Names(), (std::vector<std::string>{"first", "probe"}));
  EXPECT_EQ(results, (std::vector<bool>{false, true, true}));
  EXPECT_FALSE(other.Stop());
}

// Two promises hold the callback in a known state: entered tells the test that it is running, and
// release keeps it there until the test lets it go.
TEST_F(SimpleTimerTest, StopAndWaitReturnsAfterRunningCallback) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  cmn::SimpleTimerCb slow([&] {
    entered.set_value();
    released.wait();
    finished = true;
  });
  ASSERT_TRUE(slow.Start(10));
  clock_.AdvanceMs(10);
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  EXPECT_FALSE(slow.Stop());  // the callback is running: nothing to disarm
  std::atomic<bool> returned{false};
  std::thread stopper([&] {
    slow.StopAndWait();
    returned = true;
  });
  // Real time: a StopAndWait that did not wait for the callback would have returned by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  release.set_value();
  stopper.join();
  EXPECT_TRUE(finished.load());
  // After StopAndWait the timer refuses to be armed again, unlike after a plain Stop.
  EXPECT_FALSE(slow.Start(10));
}

TEST(SimpleTimerRealClockTest, FiresAfterItsDelay) {
  std::promise<uint64_t> fired;
  const auto start = std::chrono::steady_clock::now();
  cmn::SimpleTimerCb timer([&] { fired.set_value(0); });
  ASSERT_TRUE(timer.Start(30));
  // Taking the future after Start is fine even if the timer has already fired, since the promise
  // keeps its value.
  auto future = fired.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// Timers of one batch are marked running only around their own call: a callback that destroys
// or stops another timer of its batch neither waits for it nor lets it fire afterwards.
TEST_F(SimpleTimerTest, CallbackStopsOrDestroysAnotherTimerOfItsBatch) {
  auto destroyed = std::make_unique<cmn::SimpleTimerCb>(Record("destroyed"));
  cmn::SimpleTimerCb stopped(Record("stopped"));
  bool stopResult = false;
  cmn::SimpleTimerCb first([&] {
    destroyed.reset();
    stopResult = stopped.Stop();
    firings_.Add("first");
  });
  cmn::SimpleTimerCb last(Record("last"));
  // Armed first among equal due times, so its callback runs before the other three and can act on
  // them while they are due.
  ASSERT_TRUE(first.Start(10));
  ASSERT_TRUE(destroyed->Start(10));
  ASSERT_TRUE(stopped.Start(10));
  ASSERT_TRUE(last.Start(10));
  ASSERT_TRUE(clock_.WaitForWaiters(1, std::chrono::seconds(5)));
  clock_.AdvanceMs(10);
  ASSERT_TRUE(firings_.WaitFor(2));
  // "last" was armed after the destroyed and the stopped timer, so its firing shows that both were
  // skipped.
  EXPECT_EQ(firings_.Names(), (std::vector<std::string>{"first", "last"}));
  EXPECT_TRUE(stopResult);
  // Stopped, not shut down: it can be armed again.
  EXPECT_TRUE(stopped.Start(10));
  EXPECT_TRUE(stopped.Stop());
}

}  // namespace
