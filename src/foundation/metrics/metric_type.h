#pragma once
// The kinds of metric: the same number is a family's type and the index of a collected value.

#include <cstdint>

namespace metrics {

enum class MetricType : int32_t {
  Counter = 0,
  Gauge = 1,
  Summary = 2,
  DurationStat = 3,
  ValueStat = 4,
  Histogram = 5,
  Info = 6,
  Untyped = 7,
};

// The "Type" text of a kind ("Counter" ... "Untyped"); empty for a number outside the table.
const wchar_t* MetricTypeName(MetricType type) noexcept;

}  // namespace metrics
