/*
 * Feeds samples into a range under the mutex and copies its figures out as a snapshot. DataLocked
 * expects the mutex held, so that GetData can read and restart in one step and no sample is lost
 * in between.
 */
#include "foundation/metrics/kinds/value_stat.h"

namespace metrics {

void ValueStat::Add(double x) {
  std::lock_guard<std::mutex> lock(mutex_);
  range_.Add(x);
}

void ValueStat::SetPrintPrecision(int32_t precision) {
  std::lock_guard<std::mutex> lock(mutex_);
  print_precision_ = precision;
}

ValueStatData ValueStat::DataLocked() const {
  ValueStatData data;
  if (range_.count == 0) return data;
  data.steps = range_.count;
  data.average = range_.Average();
  data.minimum = range_.min;
  data.maximum = range_.max;
  data.max_time_point = range_.time_of_max;
  data.print_precision = print_precision_;
  return data;
}

ValueStatData ValueStat::GetData(bool reset) {
  std::lock_guard<std::mutex> lock(mutex_);
  ValueStatData data = DataLocked();
  // print_precision_ is left alone, so it outlives a restart.
  if (reset) range_ = {};
  return data;
}

ClientMetric ValueStat::Collect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (range_.count == 0) return ClientMetric();
  return Stamped(ClientMetric::ValueStat(DataLocked()));
}

void ValueStat::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  range_ = {};
}

}  // namespace metrics
