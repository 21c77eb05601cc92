/*
 * Turns a priority kind into a level, and a level into scheduler calls on a kernel thread id. Idle
 * and time-critical set only a policy; the levels between need SCHED_OTHER plus a nice value. Two
 * process-wide atomics hold the real-time switch and priority; they are read at each time-critical
 * request, so changing them leaves threads already raised as they are.
 */
#include "foundation/threads/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/win32_error.h"

namespace os {
namespace {

// -1: not read from the environment yet; 0 off; 1 on.
std::atomic<int> g_realtime_enabled{-1};
std::atomic<int> g_realtime_priority{50};

// The nice value of each level that runs under SCHED_OTHER.
int NiceOfLevel(int level) {
  switch (level) {
    case kPriorityLowest: return 10;
    case kPriorityBelowNormal: return 5;
    case kPriorityAboveNormal: return -5;
    case kPriorityHighest: return -10;
    default: return 0;
  }
}

// Reads errno, so it must directly follow the failed call.
uint32_t Failed() { return platform::SetLastErrorFromErrno(errno); }

uint32_t SetPolicy(pid_t tid, int policy, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(tid, policy, &param) == 0 ? 0 : Failed();
}

}  // namespace

int PriorityLevelOfKind(int kind) noexcept {
  switch (kind) {
    case kThreadNormal: return kPriorityNormal;
    case kThreadHighest: return kPriorityHighest;
    case kThreadTimeCritical: return kPriorityTimeCritical;
    default: return -1;
  }
}

uint32_t ApplyThreadPriorityLevel(pid_t tid, int level) noexcept {
  if (level == kPriorityIdle) return SetPolicy(tid, SCHED_IDLE, 0);
  if (level == kPriorityTimeCritical) {
    if (!IsRealtimeSchedulingEnabled()) {
      platform::SetLastError(platform::kErrorPrivilegeNotHeld);
      return platform::kErrorPrivilegeNotHeld;
    }
    return SetPolicy(tid, SCHED_FIFO, GetRealtimePriority());
  }
  const int policy = sched_getscheduler(tid);
  if (policy < 0) return Failed();
  // A nice value has no effect under SCHED_FIFO, so a thread going from level 6 to 5 first returns
  // to SCHED_OTHER, then gets nice -10.
  if (policy != SCHED_OTHER) {
    if (uint32_t err = SetPolicy(tid, SCHED_OTHER, 0); err != 0) return err;
  }
  // On Linux the nice value belongs to the thread named by its kernel id.
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOfLevel(level)) == 0 ? 0 : Failed();
}

bool IsRealtimeSchedulingEnabled() noexcept {
  int enabled = g_realtime_enabled.load();
  if (enabled < 0) {
    const char* value = std::getenv("TREVANNA_REALTIME");
    enabled = value != nullptr && std::strcmp(value, "0") == 0 ? 0 : 1;
    int expected = -1;
    // Replaces only the unread state -1. If another thread stored a value meanwhile, the exchange
    // fails and loads that value into expected, so an explicit setting wins over the environment.
    if (!g_realtime_enabled.compare_exchange_strong(expected, enabled)) enabled = expected;
  }
  return enabled == 1;
}

void SetRealtimeSchedulingEnabled(bool enabled) noexcept { g_realtime_enabled.store(enabled ? 1 : 0); }

int GetRealtimePriority() noexcept { return g_realtime_priority.load(); }

// Linux accepts 1 to 99 for SCHED_FIFO; 0 is stored as 1 and 120 as 99.
void SetRealtimePriority(int priority) noexcept { g_realtime_priority.store(std::clamp(priority, 1, 99)); }

}  // namespace os

uint32_t SetCurrentThreadPriority(int kind) noexcept {
  const int level = os::PriorityLevelOfKind(kind);
  // Caught here because ApplyThreadPriorityLevel would treat -1 as a normal level.
  if (level < 0) {
    platform::SetLastError(platform::kErrorInvalidParameter);
    return platform::kErrorInvalidParameter;
  }
  return os::ApplyThreadPriorityLevel(gettid(), level);
}
