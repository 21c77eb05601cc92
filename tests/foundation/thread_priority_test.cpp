/*
 * Checks how priority kinds and levels turn into Linux scheduling policies and nice values, and
 * which codes report a refusal. Changes are made on short-lived threads, so the test runner's own
 * thread keeps its priority. The real-time switch and the real-time priority belong to the whole
 * process, so tests that change them set them again before they end. The last test covers thread
 * ids, sleeps and short waits.
 */
#include "foundation/threads/thread_priority.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "foundation/errors/err_info.h"
#include "foundation/threads/thread_id.h"
#include "foundation/time/sleep.h"
#include "foundation/time/wait_microseconds.h"
#include "support/realtime_switch.h"

namespace {

using test_support::RealtimeSwitch;

// Runs fn on a fresh thread, so that priority changes end with it.
template <class Fn>
auto OnFreshThread(Fn fn) {
  // launch::async forces a new thread, where the default policy could run fn on the caller. get()
  // waits for it to end and passes on its result.
  return std::async(std::launch::async, fn).get();
}

TEST(ThreadPriority, UnknownKindIsRefusedWithoutChange) {
  OnFreshThread([] {
    // On Linux the nice value belongs to the thread, and getpriority takes a thread id here.
    const int nice_before = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    EXPECT_EQ(SetCurrentThreadPriority(3), 87u);
    EXPECT_EQ(SetCurrentThreadPriority(-1), 87u);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), nice_before);
    return 0;
  });
}

TEST(ThreadPriority, RealtimeSwitchedOffIsAReportedRefusal) {
  RealtimeSwitch off(false);
  OnFreshThread([] {
    const uint32_t code = SetCurrentThreadPriority(os::kThreadTimeCritical);
    EXPECT_EQ(code, 1314u);
    // The refusal leaves the thread under the normal policy.
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    // The caller reports it as a system error and carries on.
    ErrInfo err("Worker::Run", __FILE__, __LINE__);
    err.SetSystemErrorCStr(code, os::kRealtimePriorityErrorText).MarkHandled();
    EXPECT_FALSE(err.IsOk());
    EXPECT_NE(err.GetText().find(L"Can not set realtime priority"), std::wstring::npos);
    return 0;
  });
}

TEST(ThreadPriority, RealtimeWhenAllowedTakesFifoOrIsRefused) {
  RealtimeSwitch on(true);
  OnFreshThread([] {
    const uint32_t code = SetCurrentThreadPriority(os::kThreadTimeCritical);
    // Whether the system grants real-time scheduling depends on the privileges of the process, so
    // both outcomes pass, each with its own check of the policy.
    if (code == 0) {
      EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO);
      sched_param param{};
      sched_getparam(0, &param);
      EXPECT_EQ(param.sched_priority, os::GetRealtimePriority());
      EXPECT_EQ(SetCurrentThreadPriority(os::kThreadNormal), 0u);
      EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    } else {
      // Without the privilege: refused, and nothing changed.
      EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    }
    return 0;
  });
}

TEST(ThreadPriority, LevelsMapOntoPoliciesAndNiceValues) {
  OnFreshThread([] {
    const pid_t tid = gettid();
    // The levels are applied from higher to lower because a thread without privileges may raise
    // its nice value but not, as a rule, lower it again.
    EXPECT_EQ(os::ApplyThreadPriorityLevel(tid, os::kPriorityBelowNormal), 0u);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 5);
    EXPECT_EQ(os::ApplyThreadPriorityLevel(tid, os::kPriorityLowest), 0u);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 10);
    EXPECT_EQ(os::ApplyThreadPriorityLevel(tid, os::kPriorityIdle), 0u);
    EXPECT_EQ(sched_getscheduler(tid), SCHED_IDLE);
    return 0;
  });
  os::SetRealtimePriority(500);
  // 500 is cut to 99, the top of the SCHED_FIFO range on Linux.
  EXPECT_EQ(os::GetRealtimePriority(), 99);
  // Leaves a moderate value behind, so that later tests in this process do not run at 99.
  os::SetRealtimePriority(50);
}

TEST(Threads, IdsSleepsAndPreciseWaits) {
  const uint32_t mine = CurrentThreadId();
  EXPECT_EQ(mine, static_cast<uint32_t>(gettid()));
  // The calling thread is still alive while the fresh one runs, so the system cannot give both the
  // same id.
  EXPECT_NE(OnFreshThread([] { return CurrentThreadId(); }), mine);

  EXPECT_TRUE(SleepMs(0));
  EXPECT_TRUE(SleepMs(1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitMicroseconds(1500), 0);
  // Only returning too early is an error; a busy machine may stretch the wait, so there is no
  // upper limit.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(1500));
  EXPECT_EQ(WaitMicroseconds(0), 0);
}

}  // namespace
