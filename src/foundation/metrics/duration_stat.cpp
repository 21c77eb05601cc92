/*
 * Gathers statistics over timed intervals: their count, sum, shortest, longest, and the share of
 * the elapsed span they cover. The public methods take the mutex, and the methods ending in Locked
 * expect it to be held already.
 */
#include "foundation/metrics/duration_stat.h"

#include "foundation/time/clock.h"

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
  // Calling Stop here would lock the same non-recursive mutex twice.
  StopLocked(end);
}

void DurationStat::StopLocked(int64_t t) {
  // 0 means no starting point yet, so this stop only sets one and counts no step.
  if (last_point_ == 0) {
    if (period_start_ == 0) period_start_ = t;
  } else {
    ++data_.steps;
    const int64_t d = t - last_point_;
    total_ += d;
    if (d > data_.maximum) {
      data_.maximum = d;
      data_.max_time_point = GetWallTime100ns();
    }
    // A negative minimum means that none has been recorded.
    if (data_.minimum < 0 || d < data_.minimum) data_.minimum = d;
  }
  last_point_ = t;
  last_stop_ = t;
}

DurationStatData DurationStat::DataLocked() const {
  DurationStatData data;
  if (data_.steps == 0) return data;
  data.steps = data_.steps;
  data.minimum = data_.minimum;
  data.maximum = data_.maximum;
  // Integer division drops the fraction. Intervals 100 to 130 and 150 to 170 total 50 over 2
  // steps: the average is 25, and the ratio below is 50 / 70, about 0.71.
  data.average = total_ / static_cast<int64_t>(data_.steps);
  const int64_t span = last_stop_ - period_start_;
  data.ratio = span == 0 ? 0.0 : static_cast<double>(total_) / static_cast<double>(span);
  data.max_time_point = data_.max_time_point;
  return data;
}

void DurationStat::RestartLocked() {
  data_ = DurationStatData();
  total_ = 0;
  last_stop_ = 0;
  period_start_ = 0;
}

DurationStatData DurationStat::GetData(bool reset) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reading and restarting under one lock loses no interval between them.
  DurationStatData data = DataLocked();
  if (reset) RestartLocked();
  return data;
}

ClientMetric DurationStat::Collect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (data_.steps == 0) return ClientMetric();
  return Stamped(ClientMetric::DurationStat(DataLocked()));
}

void DurationStat::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  RestartLocked();
}

}  // namespace metrics
