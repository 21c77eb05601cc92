#pragma once
// Sets the process's real-time scheduling switch for a test and puts it back as the test found it.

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

}  // namespace test_support
