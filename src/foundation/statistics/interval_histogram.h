#pragma once
// A histogram of the intervals between successive marks of the performance counter, in whole
// units (for example milliseconds from 0 to 50), with mean, mean absolute deviation and standard
// deviation, logged and reset once per period of wall-clock minutes. Marking and logging may run
// on different threads at the same time.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/statistics/minute_period.h"

class IntervalHistogram {
 public:
  explicit IntervalHistogram(std::wstring name);
  IntervalHistogram(const IntervalHistogram&) = delete;
  IntervalHistogram& operator=(const IntervalHistogram&) = delete;

  // An interval of d ticks counts as the value (d * divisor + ticks_per_unit / 2) /
  // ticks_per_unit, one bucket per value from `minimum` to `maximum` plus one bucket below and
  // one above. Needs ticks_per_unit >= 1, divisor != 0 and minimum < maximum: anything else is
  // a programming error and ends the process. `omit_deviation` leaves J and S out of the line.
  void Setup(bool omit_deviation, uint32_t period_minutes, int64_t ticks_per_unit, uint32_t divisor,
             int32_t minimum, int32_t maximum);
  // Counts the interval since the previous mark; logs and resets when a new period has begun.
  void Mark(int64_t ticks);
  // Writes the line (when enabled, the log's level is at least 3 and something was counted),
  // then resets.
  void LogAndReset();

  void SetEnabled(bool enabled);
  // The counts per bucket, the below-minimum bucket first.
  std::vector<uint64_t> GetBuckets() const;

 private:
  void LogLocked();
  void ResetLocked();

  mutable std::mutex mutex_;
  const std::wstring name_;
  std::vector<uint64_t> buckets_;
  int64_t ticks_per_unit_ = 1;
  uint32_t divisor_ = 1;
  int32_t first_value_ = 0;
  int32_t last_value_ = 0;
  int64_t half_tick_ = 0;
  int64_t last_mark_ = 0;
  uint32_t divisor_in_force_ = 1;
  uint64_t n_ = 0;
  double e_ = 0.0;
  double j_ = 0.0;
  double s_ = 0.0;
  double min_ = 2147483647.0;
  double max_ = -2147483648.0;
  int64_t time_of_max_ = 0;  // wall clock, 100-ns ticks since 1970 UTC
  bool omit_deviation_ = false;
  MinutePeriod period_{1};
  bool enabled_ = true;
};
