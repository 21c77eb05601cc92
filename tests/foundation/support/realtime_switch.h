#pragma once
// Sets the process's real-time scheduling switch for a test and puts it back as the test found it;
// and runs a test's own thread at the program's real-time priority for a while.

#include "foundation/threads/thread_priority.h"

namespace test_support {

class RealtimeSwitch {
 public:
  explicit RealtimeSwitch(bool on) : before_(os::IsRealtimeSchedulingEnabled()) {
    os::SetRealtimeSchedulingEnabled(on);
  }
  ~RealtimeSwitch() { os::SetRealtimeSchedulingEnabled(before_); }

 private:
  bool before_;
};

// The calling thread at the program's time-critical priority for the scope, where the switch is
// on and the machine grants it, and at normal priority after. A test thread that stands for a
// device or a server takes it, so that a busy machine holds it back no more than the program's
// own audio threads.
class RealtimeThreadScope {
 public:
  RealtimeThreadScope() : granted_(SetCurrentThreadPriority(os::kThreadTimeCritical) == 0) {}
  ~RealtimeThreadScope() {
    if (granted_) (void)SetCurrentThreadPriority(os::kThreadNormal);
  }
  RealtimeThreadScope(const RealtimeThreadScope&) = delete;
  RealtimeThreadScope& operator=(const RealtimeThreadScope&) = delete;

 private:
  bool granted_;
};

}  // namespace test_support
