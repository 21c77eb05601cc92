/*
 * Turns the wall clock into a period number and moves one atomic stamp to it without a lock.
 */
#include "foundation/statistics/minute_period.h"

#include "foundation/time/clock.h"

namespace {

uint32_t NormalisePeriod(uint32_t period_minutes) { return period_minutes < 2 ? 1 : period_minutes; }

}  // namespace

MinutePeriod::MinutePeriod(uint32_t period_minutes) : period_(NormalisePeriod(period_minutes)) {}

void MinutePeriod::SetPeriod(uint32_t period_minutes) { period_.store(NormalisePeriod(period_minutes)); }

uint64_t MinutePeriod::CurrentPeriod() const {
  const int64_t wall = GetWallTime100ns();
  const uint64_t minutes =
      wall > 0 ? static_cast<uint64_t>(wall) / (60 * foundation::kTicksPerSecond) : 0;
  const uint32_t period = period_.load();
  // With period 15, minute 127 gives 127 - 7 = 120; the clamp to 1 keeps this from dividing by
  // zero.
  return minutes - minutes % period;
}

bool MinutePeriod::IsNewPeriod() {
  const uint64_t current = CurrentPeriod();
  uint64_t stored = stored_.load();
  while (stored != current) {
    // A failed exchange reloads `stored`, so a thread that lost to the same period leaves with
    // false.
    if (stored_.compare_exchange_weak(stored, current)) return stored != 0;
  }
  return false;
}

void MinutePeriod::StoreCurrent() { stored_.store(CurrentPeriod()); }
