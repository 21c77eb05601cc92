#pragma once
// A manual clock in place for the whole life of a fixture. A fixture whose members start threads
// (a socket loop, a link manager) derives from this first, ahead of its own fixture class, so
// that the clock is installed before those threads start and taken away only after they have
// stopped: a loop's thread reads the current clock for as long as it runs, and a clock that a
// test body installed and dropped while the loop ran could be read after it was gone.

#include "foundation/time/clock.h"

namespace test_support {

struct ManualClockInPlace {
  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock{clock};
};

}  // namespace test_support
