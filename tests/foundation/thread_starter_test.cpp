/*
 * Starts real threads and checks what each one sees of itself from inside. The body runs Observe
 * on the started thread and copies the result into a captured variable, which the test reads after
 * join, so no lock is needed. Two settings used here belong to the process, the realtime switch
 * and the start hook, and each test that changes one puts it back before it ends.
 */
#include "foundation/threads/thread_starter.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "foundation/threads/thread_priority.h"

namespace {

// What a started thread saw of itself.
struct Seen {
  std::string name;
  // The defaults lie outside what the checks expect: nice values run from -20 to 19, so a body
  // that never ran cannot pass as one that reported its priority.
  int nice = -100;
  uint32_t priorityError = 99;
  bool hasSignalStack = false;
};

Seen Observe() {
  Seen seen;
  // Linux keeps at most 15 characters of a thread name and a terminating null, hence 16 bytes and
  // the expected cut to "a-thread-with-a".
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  seen.name = name;
  // Linux holds the nice value per thread, so the kernel thread id is asked for, not the process
  // id.
  seen.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  seen.priorityError = os::StartPriorityError();
  stack_t stack{};
  seen.hasSignalStack = sigaltstack(nullptr, &stack) == 0 && (stack.ss_flags & SS_DISABLE) == 0;
  return seen;
}

TEST(ThreadStarter, NamesTheThreadAndGivesItACrashStack) {
  Seen seen;
  os::StartThread("a-thread-with-a-long-name", [&] { seen = Observe(); }).join();
  EXPECT_EQ(seen.name, "a-thread-with-a");
#ifndef TREVANNA_SANITIZED
  EXPECT_TRUE(seen.hasSignalStack);
#endif
  EXPECT_EQ(seen.priorityError, 0u);
}

TEST(ThreadStarter, TakesTheLevelOrKeepsTheStartersPriority) {
  Seen inherited, lowest, timeCritical;
  // Started from a thread at below-normal priority (a higher nice value needs no privilege).
  os::StartThread("starter", os::kPriorityBelowNormal, [&] {
    os::StartThread("inherits", [&] { inherited = Observe(); }).join();
    os::StartThread("lowest", os::kPriorityLowest, [&] { lowest = Observe(); }).join();
  }).join();
  EXPECT_EQ(inherited.nice, 5);
  EXPECT_EQ(lowest.nice, 10);
  EXPECT_EQ(lowest.priorityError, 0u);

  // A refused level is reported to the body, which runs on at the priority it had.
  const bool realtime = os::IsRealtimeSchedulingEnabled();
  // With realtime scheduling off the time-critical level is refused on any machine, whatever the
  // privileges of the test run.
  os::SetRealtimeSchedulingEnabled(false);
  os::StartThread("critical", os::kPriorityTimeCritical, [&] { timeCritical = Observe(); }).join();
  os::SetRealtimeSchedulingEnabled(realtime);
  EXPECT_EQ(timeCritical.priorityError, 1314u);
  EXPECT_EQ(timeCritical.name, "critical");
}

std::atomic<int> g_hookCalls{0};
void CountHook(const char* name) {
  if (std::string(name) == "hooked") ++g_hookCalls;
}

TEST(ThreadStarter, TestHookRunsBeforeTheBody) {
  os::SetThreadStartHookForTest(&CountHook);
  int callsSeenByBody = -1;
  os::StartThread("hooked", [&] { callsSeenByBody = g_hookCalls.load(); }).join();
  os::SetThreadStartHookForTest(nullptr);
  // Started with the hook removed: the count must stay at the 1 left by the first thread.
  os::StartThread("hooked", [] {}).join();
  EXPECT_EQ(callsSeenByBody, 1);
  EXPECT_EQ(g_hookCalls.load(), 1);
}

}  // namespace
