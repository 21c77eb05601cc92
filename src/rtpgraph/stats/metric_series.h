#pragma once
// Updates of a series held by pointer: a series whose registration failed is null, and every
// update of it does nothing. Allocation-free; the series' own atomics or locks make them safe
// from any thread.

#include <cstdint>

#include "foundation/metrics/kinds/counter.h"
#include "foundation/metrics/kinds/duration_stat.h"
#include "foundation/metrics/kinds/gauge.h"
#include "foundation/metrics/kinds/value_stat.h"

namespace Network::series {

inline void Increment(metrics::Counter* counter, int64_t by = 1) noexcept {
  if (counter != nullptr) counter->Increment(by);
}
// The count, cleared in the same step.
inline int64_t Take(metrics::Counter* counter) noexcept { return counter != nullptr ? counter->Exchange(0) : 0; }
inline int64_t Value(const metrics::Counter* counter) noexcept { return counter != nullptr ? counter->Value() : 0; }
inline int64_t Value(const metrics::Gauge* gauge) noexcept { return gauge != nullptr ? gauge->Value() : 0; }
inline void Set(metrics::Gauge* gauge, int64_t value) noexcept {
  if (gauge != nullptr) gauge->Set(value);
}

inline void SetStart(metrics::DurationStat* stat, int64_t t) {
  if (stat != nullptr) stat->SetStart(t);
}
inline void Stop(metrics::DurationStat* stat, int64_t t) {
  if (stat != nullptr) stat->Stop(t);
}
inline void AddInterval(metrics::DurationStat* stat, int64_t start, int64_t end) {
  if (stat != nullptr) stat->AddInterval(start, end);
}
// The figures, restarting the statistic.
inline metrics::DurationStatData Snapshot(metrics::DurationStat* stat) {
  return stat != nullptr ? stat->GetData(true) : metrics::DurationStatData();
}

inline void Add(metrics::ValueStat* stat, double x) {
  if (stat != nullptr) stat->Add(x);
}
inline metrics::ValueStatData Snapshot(metrics::ValueStat* stat) {
  return stat != nullptr ? stat->GetData(true) : metrics::ValueStatData();
}

// Back to empty: counters and gauges 0, statistics restarted.
inline void Reset(metrics::Metric* metric) {
  if (metric != nullptr) metric->Reset();
}

}  // namespace Network::series
