#pragma once
// How often and how long an activity ran and what share of the time it was busy. Time points
// are whatever 64-bit count the caller passes (usually performance-counter microseconds); the
// time of the maximum is the wall clock. The owning thread updates it while any thread may take
// snapshots or collect: every operation takes the statistic's mutex.

#include <cstdint>
#include <mutex>

#include "foundation/metrics/metric.h"
#include "foundation/metrics/kinds/stat_data.h"
#include "foundation/statistics/sample_ranges.h"

namespace metrics {

class DurationStat final : public Metric {
 public:
  static constexpr MetricType kType = MetricType::DurationStat;

  DurationStat() noexcept : Metric(kType) {}

  // Marks the start of an interval (and of the period, when none has started).
  void SetStart(int64_t t);
  // Counts t - last point as one step when a point is marked, and makes t the next start; so
  // Stop alone, called repeatedly, measures the intervals between the calls.
  void Stop(int64_t t);
  // SetStart(start), then Stop(end).
  void AddInterval(int64_t start, int64_t end);

  // The figures; with `reset` the statistic then restarts (the last point stays, so the next
  // Stop measures from it).
  DurationStatData GetData(bool reset = false);

  // An empty statistic collects as a Counter of 0 with time stamp 0.
  ClientMetric Collect() const override;
  // Restarts the statistic as GetData(true) does.
  void Reset() override;

 private:
  void StopLocked(int64_t t);
  DurationStatData DataLocked() const;
  void RestartLocked();

  mutable std::mutex mutex_;
  LengthRange range_;
  int64_t last_point_ = 0;
  int64_t period_start_ = 0;
  int64_t last_stop_ = 0;
};

}  // namespace metrics
