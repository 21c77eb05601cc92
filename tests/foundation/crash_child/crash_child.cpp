// Crashes on request, so that the crash log can be tested end to end: the process environment
// is made (its debug log reads the settings file next to this program), the log file is awaited,
// then the program faults in the way its argument names.

#include <stdexcept>
#include <string_view>
#include <thread>

#include "foundation/crash/crash_signal_stack.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/environment/environment.h"
#include "foundation/time/sleep.h"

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

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  EnvironmentUser user;
  std::shared_ptr<IDebugLog> log = GetEnvironment(&user)->GetDebugLog();
  for (int i = 0; i < 1000 && log->GetCurrentFileName().empty(); ++i) SleepMs(10);
  if (log->GetCurrentFileName().empty()) return 3;

  std::string_view what = argv[1];
  if (what == "null") {
    CrashChildWriteThroughNullPointer();
  } else if (what == "divide") {
    CrashChildDivideByZero();
  } else if (what == "overflow") {
    std::thread worker([] {
      SetUpCrashSignalStack();
      CrashChildRecurse(0);
    });
    worker.join();
  } else if (what == "throw") {
    CrashChildThrow();
  }
  return 4;
}
