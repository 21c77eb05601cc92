/*
 * Turns start and stop time points into counted intervals. The public methods take the mutex and
 * leave the work to the Locked helpers, which expect it held; the mutex is not recursive, so a
 * helper must not lock it again. A last point or period start of 0 means that none is marked.
 */
#include "foundation/metrics/kinds/duration_stat.h"

namespace metrics {

void DurationStat::SetStart(int64_t t) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_point_ = t;
  if (period_start_ == 0) period_start_ = t;
}

void DurationStat::Stop(int64_t t) {
  std::lock_guard<std::mutex> lock(mutex_);
  StopLocked(t);
}

void DurationStat::AddInterval(int64_t start, int64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_point_ = start;
  if (period_start_ == 0) period_start_ = start;
  StopLocked(end);
}

void DurationStat::StopLocked(int64_t t) {
  // The first Stop without a start only sets the point: Stop(100), Stop(130), Stop(150) count two
  // steps, 30 and 20.
  if (last_point_ == 0) {
    if (period_start_ == 0) period_start_ = t;
  } else {
    range_.Add(t - last_point_);
  }
  last_point_ = t;
  last_stop_ = t;
}

DurationStatData DurationStat::DataLocked() const {
  DurationStatData data;
  // Without a step the defaults stand, the minimum of -1 included.
  if (range_.count == 0) return data;
  data.steps = range_.count;
  data.minimum = range_.min;
  data.maximum = range_.max;
  data.average = range_.Average();
  data.ratio = range_.Ratio(last_stop_ - period_start_);
  data.max_time_point = range_.time_of_max;
  return data;
}

void DurationStat::RestartLocked() {
  range_ = {};
  last_stop_ = 0;
  period_start_ = 0;
}

DurationStatData DurationStat::GetData(bool reset) {
  std::lock_guard<std::mutex> lock(mutex_);
  DurationStatData data = DataLocked();
  if (reset) RestartLocked();
  return data;
}

ClientMetric DurationStat::Collect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (range_.count == 0) return ClientMetric();
  return Stamped(ClientMetric::DurationStat(DataLocked()));
}

void DurationStat::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  RestartLocked();
}

}  // namespace metrics
