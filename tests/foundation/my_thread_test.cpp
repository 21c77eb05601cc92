#include "foundation/threads/my_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "foundation/threads/thread_id.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/time/sleep.h"
#include "support/realtime_switch.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;

using test_support::RealtimeSwitch;

// A body that counts its runs and loops until stopped or released (a release ends one run).
class LoopThread : public os::MyThread {
 public:
  ~LoopThread() override { Shutdown(); }
  using os::MyThread::Shutdown;

  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  std::atomic<int> nice_seen{-100};
  char name_seen[16] = {};

 protected:
  int32_t Run() override {
    nice_seen = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
    pthread_getname_np(pthread_self(), name_seen, sizeof name_seen);
    ++runs;
    while (!IsStopRequested() && !release.exchange(false)) SleepMs(1);
    return 42;
  }
};

void WaitUntilEnded(const os::MyThread& t) {
  EXPECT_TRUE(test_support::WaitFor([&] { return !t.IsStarting() && !t.IsRunning(); }, std::chrono::seconds(10)));
}

TEST(MyThread, RunsRestartsAndKeepsTheResult) {
  LoopThread t;
  t.SetName("loop-thread-with-a-long-name");
  ASSERT_TRUE(t.Start(0));
  ASSERT_TRUE(test_support::WaitFor([&] { return t.runs != 0; }, std::chrono::seconds(10)));
  // Period 0 on a live thread: true at once, nothing new started.
  EXPECT_TRUE(t.Start(0));
  EXPECT_EQ(t.runs, 1);
  EXPECT_STREQ(t.name_seen, "loop-thread-wit");
  EXPECT_NE(t.GetThreadId(), CurrentThreadId());

  // Period 10: waits until the body has returned, then starts it again.
  std::thread releaser([&] {
    // Real time: Start waits while the body has not returned.
    std::this_thread::sleep_for(30ms);
    t.release = true;
  });
  ASSERT_TRUE(t.Start(10));
  releaser.join();
  EXPECT_EQ(t.GetResult(), 42);
  ASSERT_TRUE(test_support::WaitFor([&] { return t.runs >= 2; }, std::chrono::seconds(10)));
  EXPECT_TRUE(t.IsRunning());

  t.StopAndClose(1);
  EXPECT_FALSE(t.IsRunning());
  EXPECT_FALSE(t.IsStopRequested());
  EXPECT_EQ(t.runs, 2);

  t.Shutdown();
  EXPECT_FALSE(t.Start(0));
  EXPECT_FALSE(t.Start(10));
  EXPECT_EQ(t.runs, 2);
}

TEST(MyThread, ExceptionsEndTheBodyAndLeaveTheirText) {
  struct Case {
    std::function<int32_t()> body;
    const char* text;
  };
  const Case cases[] = {
      {[]() -> int32_t { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {[]() -> int32_t { throw 7; }, "Unrecognized exception"},
      {std::function<int32_t()>(), "bad_function_call"},
  };
  for (const Case& c : cases) {
    os::MyThreadCb t(c.body);
    ASSERT_TRUE(t.Start(0));
    WaitUntilEnded(t);
    EXPECT_TRUE(t.ExceptionCaught()) << c.text;
    EXPECT_EQ(t.GetExceptionText(), c.text);
    EXPECT_FALSE(t.IsRunning());
  }

  // A later run that returns normally clears the record.
  bool fail = true;
  os::MyThreadCb t([&]() -> int32_t {
    if (fail) throw std::logic_error("first");
    return 5;
  });
  ASSERT_TRUE(t.Start(0));
  WaitUntilEnded(t);
  EXPECT_EQ(t.GetExceptionText(), "first");
  fail = false;
  ASSERT_TRUE(t.Start(10));
  WaitUntilEnded(t);
  EXPECT_FALSE(t.ExceptionCaught());
  EXPECT_EQ(t.GetExceptionText(), "");
  EXPECT_EQ(t.GetResult(), 5);
}

TEST(MyThread, PriorityLevelIsStoredAndAppliedAtStart) {
  LoopThread t;
  // No thread yet: the level is stored and the result is 0.
  EXPECT_EQ(t.SetPriority(os::kPriorityBelowNormal), 0);
  EXPECT_EQ(t.GetPriority(), os::kPriorityBelowNormal);
  ASSERT_TRUE(t.Start(0));
  ASSERT_TRUE(test_support::WaitFor([&] { return t.runs != 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(t.nice_seen, 5);
  EXPECT_EQ(t.GetPriorityError(), 0u);
  // A live thread takes a new level at once (a higher nice value needs no privilege).
  EXPECT_EQ(t.SetPriority(os::kPriorityLowest), 1);
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(t.GetThreadId())), 10);
  t.StopAndClose(1);
}

TEST(MyThread, RefusedRealtimeLevelStillRunsTheBody) {
  RealtimeSwitch off(false);
  LoopThread t;
  t.SetPriority(os::kPriorityTimeCritical);
  ASSERT_TRUE(t.Start(0));
  ASSERT_TRUE(test_support::WaitFor([&] { return t.runs != 0; }, std::chrono::seconds(10)));
  EXPECT_EQ(t.GetPriorityError(), 1314u);
  EXPECT_EQ(sched_getscheduler(static_cast<pid_t>(t.GetThreadId())), SCHED_OTHER);
  t.StopAndClose(1);
}

#if !defined(NDEBUG) && !defined(__SANITIZE_THREAD__)
// A derived class without Shutdown in its destructor leaves Run to a destroyed object; debug
// builds stop at once instead. (ThreadSanitizer reports that race itself before the stop.)
class ForgetfulThread : public os::MyThread {
 protected:
  int32_t Run() override {
    while (!IsStopRequested()) SleepMs(1);
    return 0;
  }
};

TEST(MyThreadDeathTest, DerivedDestructorMustStopTheThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ForgetfulThread t;
        t.Start(0);
        test_support::WaitFor([&] { return t.IsRunning(); }, std::chrono::seconds(10));
      },
      "Shutdown");
}
#endif

}  // namespace
