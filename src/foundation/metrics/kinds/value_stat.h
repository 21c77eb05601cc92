#pragma once
// Minimum, maximum (and when it came) and average of a sampled quantity. The owning thread adds
// samples while any thread may take snapshots or collect: every operation takes the statistic's
// mutex.

#include <cstdint>
#include <mutex>

#include "foundation/metrics/metric.h"
#include "foundation/metrics/kinds/stat_data.h"
#include "foundation/statistics/sample_ranges.h"

namespace metrics {

class ValueStat final : public Metric {
 public:
  static constexpr MetricType kType = MetricType::ValueStat;

  ValueStat() noexcept : Metric(kType) {}

  void Add(double x);
  // Decimals of the printed figures (0 unless set).
  void SetPrintPrecision(int32_t precision);

  // The figures (all 0 with no sample); with `reset` the statistic then restarts.
  ValueStatData GetData(bool reset = false);

  // An empty statistic collects as a Counter of 0 with time stamp 0.
  ClientMetric Collect() const override;
  // Restarts the statistic: the next sample is the first.
  void Reset() override;

 private:
  ValueStatData DataLocked() const;

  mutable std::mutex mutex_;
  SampleRange<double> range_;
  int32_t print_precision_ = 0;
};

}  // namespace metrics
