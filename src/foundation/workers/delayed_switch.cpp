/*
 * Keeps no timer: a delayed change lands only in a later Set call that still asks for it.
 */
#include "foundation/workers/delayed_switch.h"

#include "foundation/time/perf_counter.h"

int64_t SteadyClockNowMs() { return static_cast<int64_t>(PerfTicksToMilliseconds(GetPerfCounter())); }

bool DelayedSwitch::Set(bool requested) {
  if (requested == state_) {
    pending_since_ms_ = 0;
    return false;
  }
  const uint32_t delay = requested ? on_delay_ms_ : off_delay_ms_;
  if (delay == 0) {
    state_ = requested;
    pending_since_ms_ = 0;
    return true;
  }
  const int64_t now = SteadyClockNowMs();
  // Starts the wait: with a 500 ms delay, a request at 1000 flips in the first call from 1500.
  if (pending_since_ms_ == 0) {
    pending_since_ms_ = now;
    return false;
  }
  if (now >= pending_since_ms_ + delay) {
    state_ = requested;
    pending_since_ms_ = 0;
    return true;
  }
  return false;
}
