#pragma once
// Drives code that waits on the manual clock: moves the clock on a second at a time, each time
// after a waiter has arrived, until a condition holds.

#include <chrono>
#include <thread>

#include "foundation/time/clock.h"

namespace test_support {

// Advances `clock` by a second at most `seconds` times, letting the waiting threads run their
// rounds, until `done()`; then gives them up to a second of real time to finish. Returns done().
template <class Done>
bool AdvanceUntil(foundation::ManualClock& clock, Done done, int seconds) {
  for (int i = 0; i < seconds && !done(); ++i) {
    clock.WaitForWaiters(1, std::chrono::milliseconds(500));
    clock.AdvanceMs(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

}  // namespace test_support
