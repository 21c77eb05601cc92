/*
 * Keeps one flag under a mutex: Set raises it and each wait clears it before returning, so several
 * Set calls before a wait count as one.
 */
#include "foundation/threads/wake_event.h"

#include "foundation/time/clock.h"

namespace os {

void WakeEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_all();
}

void WakeEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  foundation::CurrentClock().WaitUntil(lock, cv_, foundation::kNoDeadline, [this] { return signalled_; });
  signalled_ = false;
}

bool WakeEvent::WaitForMs(uint64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool signalled = foundation::CurrentClock().WaitForMs(lock, cv_, ms, [this] { return signalled_; });
  // Clearing after a time-out loses no signal: the lock has been held since the predicate's last
  // test.
  signalled_ = false;
  return signalled;
}

bool WakeEvent::WaitUntil(uint64_t deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool signalled = foundation::CurrentClock().WaitUntil(lock, cv_, deadline, [this] { return signalled_; });
  signalled_ = false;
  return signalled;
}

}  // namespace os
