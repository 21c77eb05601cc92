#pragma once
// Snapshots of the duration and value statistics: their figures, their JSON "Value" object and
// the text form that statistics lines print.

#include <cstdint>
#include <iosfwd>

#include "foundation/metrics/collected/json_serializable.h"

namespace metrics {

// Figures of a duration statistic; durations in the units the measuring code passes.
struct DurationStatData : IJsonSerializable {
  uint64_t steps = 0;
  int64_t minimum = -1;  // -1 while no step was measured
  int64_t maximum = 0;
  int64_t average = 0;
  double ratio = 0.0;          // measured time / covered span
  int64_t max_time_point = 0;  // wall clock of the maximum, 100-ns ticks since 1970 UTC

  // "Steps", "Min", "Max", "Avg", "Ratio", "MaxTimePoint" (microseconds).
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  // "Steps = <n> max=<max> at HH:MM:SS avg=<avg> min=<min> ratio=<r, 6 decimals>", or
  // "steps = 0"; the stream keeps fixed notation with 6 decimals.
  std::wostream& Print(std::wostream& out) const;

  bool operator==(const DurationStatData&) const = default;
};

// Figures of a value statistic.
struct ValueStatData : IJsonSerializable {
  uint64_t steps = 0;
  double average = 0.0;
  double minimum = 0.0;
  double maximum = 0.0;
  int64_t max_time_point = 0;   // wall clock of the maximum, 100-ns ticks since 1970 UTC
  int32_t print_precision = 0;  // decimals of Print

  // "Steps", "Min", "Max", "Avg", "MaxTimePoint" (microseconds); the precision is not written.
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  // " steps=<n> max=<max> at HH:MM:SS avg=<avg> min=<min>" with the print precision in fixed
  // notation (the stream keeps it), or ": steps=0".
  std::wostream& Print(std::wostream& out) const;

  bool operator==(const ValueStatData&) const = default;
};

}  // namespace metrics
