#include "foundation/statistics/value_statistic.h"

#include <iomanip>
#include <sstream>

#include "foundation/time/clock.h"
#include "foundation/time/local_time.h"

std::wostream& ValueStatisticSnapshot::Print(std::wostream& out) const {
  if (name) out << *name;
  out << L": steps=" << count;
  if (count == 0) return out;
  out << std::fixed << std::setprecision(precision) << L" max=" << max;
  if (time_of_max != 0) {
    out << L" at ";
    WriteTmWithMilliseconds(TicksToLocalTm(time_of_max, L"%T"), out);
  }
  out << L" avg=" << avg << L" min=" << min;
  return out;
}

std::wstring ValueStatisticSnapshot::ToString() const {
  std::wostringstream out;
  Print(out);
  return out.str();
}

std::wostream& operator<<(std::wostream& out, const ValueStatisticSnapshot& snapshot) {
  return snapshot.Print(out);
}

ValueStatistic::ValueStatistic(std::wstring name, double scale, int32_t precision)
    : scale_(scale), name_(std::make_shared<const std::wstring>(std::move(name))), precision_(precision) {}

void ValueStatistic::Add(uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == 0) {
    sum_ = value;
    min_ = value;
    max_ = value;
    time_of_max_ = GetWallTime100ns();
    count_ = 1;
    return;
  }
  if (value < min_) min_ = value;
  if (value > max_) {
    max_ = value;
    time_of_max_ = GetWallTime100ns();
  }
  sum_ += value;
  ++count_;
}

void ValueStatistic::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  count_ = 0;
}

ValueStatisticSnapshot ValueStatistic::TakeSnapshot(bool clear) {
  std::lock_guard<std::mutex> lock(mutex_);
  ValueStatisticSnapshot snapshot;
  snapshot.name = name_;
  if (count_ != 0) {
    snapshot.count = count_;
    snapshot.min = min_;
    snapshot.max = max_;
    snapshot.time_of_max = time_of_max_;
    snapshot.precision = precision_;
    if (scale_ != 1.0) {
      snapshot.min = static_cast<uint64_t>(static_cast<double>(min_) * scale_);
      snapshot.max = static_cast<uint64_t>(static_cast<double>(max_) * scale_);
    }
    snapshot.avg = static_cast<double>(sum_) * scale_ / static_cast<double>(count_);
  }
  if (clear) count_ = 0;
  return snapshot;
}
