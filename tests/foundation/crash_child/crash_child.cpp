// Crashes on request, so that the crash log can be tested end to end: the process environment
// is made (its debug log reads the settings file next to this program), the log file is awaited,
// then the program faults in the way its argument names. "thread <name>" starts every thread
// the foundation starts and overflows the stack of the one with that name.

#include <cstring>
#include <stdexcept>
#include <string_view>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/environment/environment.h"
#include "foundation/threads/my_thread.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/threads/work_item.h"
#include "foundation/time/sleep.h"
#include "foundation/timers/simple_timer.h"
#include "foundation/usage_counters/usage_counter_manager.h"
#include "foundation/workers/background_worker.h"

// Exported with plain names so that the stack listing shows them as they stand.
extern "C" {

volatile bool g_crashChildStop = false;

__attribute__((noinline)) void CrashChildWriteThroughNullPointer() {
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

__attribute__((noinline)) int CrashChildDivideByZero() {
  // Both operands unknown to the compiler, or it rewrites 1 / x without a division.
  volatile int one = 1;
  volatile int zero = 0;
  return one / zero;
}

__attribute__((noinline)) int CrashChildRecurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_crashChildStop) return frame[0];
  return CrashChildRecurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void CrashChildThrow() { throw std::runtime_error("crash child"); }

}  // extern "C"

namespace {

// Internal linkage: only the full symbol table names it, the dynamic one does not.
__attribute__((noinline)) void CrashChildInternalWrite() {
  volatile int* volatile pointer = nullptr;
  *pointer = 2;
}

const char* g_crashThreadName = "";

void CrashOnNamedThread(const char* name) {
  if (std::strcmp(name, g_crashThreadName) == 0) CrashChildRecurse(0);
}

// Starts a thread of each kind the foundation starts; the named one overflows its stack.
void StartFoundationThreads(const std::shared_ptr<IDebugLog>& log) {
  os::MyThreadCb myThread([] { return 0; });
  myThread.Start(0);
  QueueWorkItem([](void*) -> uint32_t { return 0; }, nullptr);
  cmn::SimpleTimerCb timer([] {});
  timer.Start(1);
  cmn::UsageCounterManager counters(log);
  os::BackgroundWorker worker(L"crash");
  worker.Start(1, 0, 0);
  SleepMs(10'000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string_view what = argv[1];
  EnvironmentUser user;
  std::shared_ptr<IDebugLog> log = GetEnvironment(&user)->GetDebugLog();
  for (int i = 0; i < 1000 && log->GetCurrentFileName().empty(); ++i) SleepMs(10);
  if (log->GetCurrentFileName().empty()) return 3;

  if (what == "null") {
    CrashChildWriteThroughNullPointer();
  } else if (what == "internal") {
    CrashChildInternalWrite();
  } else if (what == "divide") {
    CrashChildDivideByZero();
  } else if (what == "overflow") {
    os::StartThread("Worker", [] { CrashChildRecurse(0); }).join();
  } else if (what == "throw") {
    CrashChildThrow();
  } else if (what == "thread" && argc == 3) {
    // Only now, with the crash handlers in place: the log's own start-up starts threads too.
    g_crashThreadName = argv[2];
    os::SetThreadStartHookForTest(&CrashOnNamedThread);
    StartFoundationThreads(log);
  }
  return 4;
}
