/*
 * Gathers unsigned samples under a mutex and renders their figures as text. Samples stay raw in
 * the range; the scale is applied only when a snapshot is taken. The snapshot is a separate copy,
 * so printing it takes no lock and holds up no thread that adds.
 */
#include "foundation/statistics/value_statistic.h"

#include <iomanip>
#include <sstream>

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
  range_.Add(value);
}

void ValueStatistic::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  range_ = {};
}

ValueStatisticSnapshot ValueStatistic::TakeSnapshot(bool clear) {
  std::lock_guard<std::mutex> lock(mutex_);
  ValueStatisticSnapshot snapshot;
  snapshot.name = name_;
  // Without samples the division by the count is skipped and the snapshot keeps its defaults,
  // apart from the name.
  if (range_.count != 0) {
    snapshot.count = range_.count;
    snapshot.min = range_.min;
    snapshot.max = range_.max;
    snapshot.time_of_max = range_.time_of_max;
    snapshot.precision = precision_;
    if (scale_ != 1.0) {
      // The cast drops the fraction: a raw 7 at scale 0.5 becomes 3, while the average keeps its
      // fraction.
      snapshot.min = static_cast<uint64_t>(static_cast<double>(range_.min) * scale_);
      snapshot.max = static_cast<uint64_t>(static_cast<double>(range_.max) * scale_);
    }
    // Scaled before dividing, as the figures have always been printed.
    snapshot.avg = static_cast<double>(range_.sum) * scale_ / static_cast<double>(range_.count);
  }
  // Still under the lock of the copy, so no sample can slip in between and be lost.
  if (clear) range_ = {};
  return snapshot;
}
