#pragma once
// Drives code that waits on the manual clock: moves the clock on a second at a time, each time
// once its waiters have gone back to sleep, for a number of seconds or until a condition holds.

#include <chrono>

#include "foundation/time/clock.h"
#include "support/wait_for.h"

namespace test_support {

// Advances `clock` by a second `seconds` times, each time once a waiter waits for a time still to
// come: the threads that the step before woke have run their rounds. A component between two
// waits on the clock (none waits) gets two seconds of real time before the clock moves anyway.
inline void AdvanceSeconds(foundation::ManualClock& clock, int seconds) {
  for (int i = 0; i < seconds; ++i) {
    clock.WaitForSettled(1, std::chrono::seconds(2));
    clock.AdvanceMs(1000);
  }
  clock.WaitForSettled(1, std::chrono::seconds(2));
}

// As AdvanceSeconds, at most `seconds` times, until `done()`; then gives the threads that work
// off the clock up to two seconds of real time to finish. Returns done().
template <class Done>
bool AdvanceUntil(foundation::ManualClock& clock, Done done, int seconds) {
  for (int i = 0; i < seconds && !done(); ++i) AdvanceSeconds(clock, 1);
  return WaitFor(done, std::chrono::seconds(2));
}

}  // namespace test_support
