/*
 * Turns a metric kind into its display text through a table whose order must follow the enum's
 * numbers, so a new kind needs its entry here too.
 */
#include "foundation/metrics/metric_type.h"

namespace metrics {

const wchar_t* MetricTypeName(MetricType type) noexcept {
  static constexpr const wchar_t* kNames[] = {L"Counter",   L"Gauge",     L"Summary", L"DurationStat",
                                              L"ValueStat", L"Histogram", L"Info",    L"Untyped"};
  const auto index = static_cast<int32_t>(type);
  if (index < 0 || index >= static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]))) return L"";
  return kNames[index];
}

}  // namespace metrics
