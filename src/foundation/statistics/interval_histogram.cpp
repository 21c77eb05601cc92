/*
 * Sorts the gaps between successive marks into buckets and, when a new period begins or on
 * request, logs their statistics and starts again. Setup must come before the first useful Mark,
 * since without buckets nothing is counted. One mutex covers all the changing state, and the
 * methods ending in Locked rely on the caller holding it.
 */
#include "foundation/statistics/interval_histogram.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/time/clock.h"
#include "foundation/time/local_time.h"

namespace {

// The product of a tick count and the divisor needs more than 64 bits for long intervals.
__extension__ typedef __int128 Int128;

}  // namespace

IntervalHistogram::IntervalHistogram(std::wstring name) : name_(std::move(name)) {}

void IntervalHistogram::Setup(bool omit_deviation, uint32_t period_minutes, int64_t ticks_per_unit,
                              uint32_t divisor, int32_t minimum, int32_t maximum) {
  if (ticks_per_unit < 1 || divisor == 0 || minimum >= maximum) {
    std::fprintf(stderr, "IntervalHistogram::Setup: impossible arguments\n");
    std::abort();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  omit_deviation_ = omit_deviation;
  ticks_per_unit_ = ticks_per_unit;
  divisor_ = divisor;
  // One bucket per value plus the two outer ones: 0 to 50 makes 53. The difference is taken in 64
  // bits so that a wide range does not overflow.
  buckets_.assign(static_cast<size_t>(static_cast<int64_t>(maximum) - minimum + 3), 0);
  first_value_ = minimum - 1;
  last_value_ = maximum + 1;
  half_tick_ = ticks_per_unit / 2;
  period_.SetPeriod(period_minutes);
  ResetLocked();
}

void IntervalHistogram::ResetLocked() {
  for (uint64_t& count : buckets_) count = 0;
  // Zero stands for "no previous mark", so after LogAndReset the next Mark only sets a starting
  // point.
  last_mark_ = 0;
  divisor_in_force_ = divisor_;
  n_ = 0;
  e_ = j_ = s_ = 0.0;
  min_ = 2147483647.0;
  max_ = -2147483648.0;
  time_of_max_ = GetWallTime100ns();
}

void IntervalHistogram::Mark(int64_t ticks) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (last_mark_ != 0 && !buckets_.empty()) {
    const int64_t d = ticks - last_mark_;
    int64_t value = d;
    // With equal numbers a tick is already a unit and needs no scaling.
    if (ticks_per_unit_ != static_cast<int64_t>(divisor_in_force_)) {
      // Adding half a unit rounds to the nearest: with 1000000 ticks per unit and divisor 1000,
      // 2500 ticks give 3000000 / 1000000 = 3.
      const Int128 scaled = static_cast<Int128>(d) * divisor_in_force_ + half_tick_;
      value = static_cast<int64_t>(scaled / ticks_per_unit_);
    }
    const int32_t v = static_cast<int32_t>(value);
    if (v > max_) {
      max_ = v;
      time_of_max_ = GetWallTime100ns();
    }
    if (v < min_) min_ = v;
    // Only the bucket is limited, while the minimum and maximum keep the real value: for 0 to 50,
    // a 70 counts as 51, in the last bucket, index 52.
    const int32_t bucket_value = v < first_value_ ? first_value_ : (v > last_value_ ? last_value_ : v);
    ++buckets_[static_cast<size_t>(bucket_value - first_value_)];
    ++n_;
  }
  // Checked after counting, so the interval that crosses into a new period is logged with the old
  // one.
  if (period_.IsNewPeriod()) {
    LogLocked();
    ResetLocked();
  }
  // Must follow the reset, which clears the mark; otherwise the first interval of the new period
  // would be lost.
  last_mark_ = ticks;
}

void IntervalHistogram::LogAndReset() {
  std::lock_guard<std::mutex> lock(mutex_);
  LogLocked();
  ResetLocked();
}

void IntervalHistogram::LogLocked() {
  if (!enabled_ || n_ == 0) return;
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  if (!log || log->GetLoggingLevel() < 3) return;

  const double n = static_cast<double>(n_);
  double weighted = 0.0;
  for (size_t i = 0; i < buckets_.size(); ++i) {
    // The mean and both deviations come from the buckets, so an outlier weighs in with the value
    // of its outer bucket, not its real size.
    weighted += static_cast<double>(buckets_[i]) * (first_value_ + static_cast<double>(i));
  }
  e_ = weighted / n;
  double squares = 0.0;
  double deviations = 0.0;
  for (size_t i = 0; i < buckets_.size(); ++i) {
    const double distance = first_value_ + static_cast<double>(i) - e_;
    squares += static_cast<double>(buckets_[i]) * distance * distance;
    deviations += static_cast<double>(buckets_[i]) * std::fabs(distance);
  }
  s_ = std::sqrt(squares / n);
  j_ = deviations / n;

  std::wostringstream out;
  out << L"STATISTICS: " << name_ << L":" << L" N=" << n_ << L", E=" << e_;
  if (!omit_deviation_) out << L", J=" << j_ << L", S=" << s_;
  out << L", Min=" << min_ << L", Max=" << max_ << L"(";
  WriteTmWithMilliseconds(TicksToLocalTmMs(time_of_max_, L"%T"), out);
  out << L")" << L", Unit=1/" << divisor_in_force_;
  log->WriteAlways(out.str());
}

void IntervalHistogram::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = enabled;
}

std::vector<uint64_t> IntervalHistogram::GetBuckets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buckets_;
}
