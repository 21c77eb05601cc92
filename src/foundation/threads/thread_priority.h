// Thread priorities: the seven levels of a thread object and the three kinds that worker pools
// and service loops raise themselves to, mapped onto Linux scheduling:
//   level 0 idle         SCHED_IDLE
//   level 1 lowest       nice +10
//   level 2 below normal nice +5
//   level 3 normal       nice 0 (also any unknown level)
//   level 4 above normal nice -5
//   level 5 highest      nice -10
//   level 6 time-critical SCHED_FIFO at the real-time priority setting (default 50)
// A refused change is returned as a system error code and changes nothing; it is never fatal.
//
// Real-time scheduling can be switched off for the whole process (the environment variable
// TREVANNA_REALTIME=0, which the test suite sets, or SetRealtimeSchedulingEnabled(false)). Then
// a request for time-critical priority is refused with kErrorPrivilegeNotHeld (1314) without
// asking the system, exactly as an unprivileged process would be refused, so callers report it
// the same way ("Can not set realtime priority").
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace os {

// The levels of os::MyThread.
enum ThreadPriorityLevel : int {
  kPriorityIdle = 0,
  kPriorityLowest = 1,
  kPriorityBelowNormal = 2,
  kPriorityNormal = 3,
  kPriorityAboveNormal = 4,
  kPriorityHighest = 5,
  kPriorityTimeCritical = 6,
};

// The kinds of SetCurrentThreadPriority.
enum ThreadPriorityKind : int {
  kThreadNormal = 0,
  kThreadHighest = 1,
  kThreadTimeCritical = 2,
};

// The text with which callers report a failed SetCurrentThreadPriority as a system error.
inline constexpr const wchar_t* kRealtimePriorityErrorText = L"Can not set realtime priority";

// The level of a priority kind; -1 for any other kind.
int PriorityLevelOfKind(int kind) noexcept;

// Applies a level (0..6; any other level is normal) to the thread with kernel id `tid`.
// Returns 0 on success, else the system error code.
uint32_t ApplyThreadPriorityLevel(pid_t tid, int level) noexcept;

// Whether real-time scheduling may be requested. Read from TREVANNA_REALTIME on first use
// ("0" switches it off; anything else, or no variable, leaves it on) unless set explicitly.
bool IsRealtimeSchedulingEnabled() noexcept;
void SetRealtimeSchedulingEnabled(bool enabled) noexcept;

// The SCHED_FIFO priority of the time-critical level (default 50, kept within 1..99).
int GetRealtimePriority() noexcept;
void SetRealtimePriority(int priority) noexcept;

}  // namespace os

// Sets the calling thread's priority: kind 0 normal, 1 highest, 2 time-critical. Returns 0 on
// success, the system error code on failure, and 87 (invalid parameter) for any other kind,
// changing nothing. Callers report a failure as a system error with kRealtimePriorityErrorText.
uint32_t SetCurrentThreadPriority(int kind) noexcept;
