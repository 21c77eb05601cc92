/*
 * Accumulates samples under one mutex and works out the average from the running sum only when a
 * copy is taken. A step count of 0 marks the empty state, in which the next sample seeds the sum,
 * both extremes and the time. The methods ending in Locked expect the caller to hold the mutex.
 */
#include "foundation/metrics/value_stat.h"

#include "foundation/time/clock.h"

namespace metrics {

void ValueStat::Add(double x) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (data_.steps == 0) {
    sum_ = x;
    data_.minimum = x;
    data_.maximum = x;
    data_.max_time_point = GetWallTime100ns();
    data_.steps = 1;
    return;
  }
  if (x < data_.minimum) data_.minimum = x;
  // The comparison is strict, so an equal later sample keeps the time of the first.
  if (x > data_.maximum) {
    data_.maximum = x;
    data_.max_time_point = GetWallTime100ns();
  }
  sum_ += x;
  ++data_.steps;
}

void ValueStat::SetPrintPrecision(int32_t precision) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_.print_precision = precision;
}

ValueStatData ValueStat::DataLocked() const {
  ValueStatData data;
  if (data_.steps == 0) return data;
  data = data_;
  data.average = sum_ / static_cast<double>(data_.steps);
  return data;
}

void ValueStat::RestartLocked() {
  data_.steps = 0;
  data_.average = 0.0;
  data_.minimum = 0.0;
  data_.maximum = 0.0;
}

ValueStatData ValueStat::GetData(bool reset) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copied and restarted under one lock, so no sample can fall between the two.
  ValueStatData data = DataLocked();
  if (reset) RestartLocked();
  return data;
}

ClientMetric ValueStat::Collect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (data_.steps == 0) return ClientMetric();
  return Stamped(ClientMetric::ValueStat(DataLocked()));
}

void ValueStat::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  RestartLocked();
}

}  // namespace metrics
