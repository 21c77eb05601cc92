#pragma once
// One collected family: kind, name, help and its collected metrics; the record the servers
// receive in the "Metrics" array.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/metrics/collected/client_metric.h"
#include "foundation/metrics/collected/json_serializable.h"

namespace metrics {

struct MetricFamily : IJsonSerializable {
  int32_t kind = -1;  // a MetricType number
  std::string name;
  std::string help;
  std::vector<ClientMetric> metrics;

  // "Name", "Help", "Type" (the kind) and "Metrics". Reading fails for a missing or -1 "Type" or
  // a missing "Metrics" array, and at the first metric that fails; the labels of every metric
  // read are sorted.
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const MetricFamily&) const = default;
};

}  // namespace metrics

// Writes the families as the elements of a JSON array (`out` becomes an array).
void WriteMetricFamilies(const std::vector<metrics::MetricFamily>& families, JSON::Value& out);
// Empties `families` and reads every element of the array into it in order; false when `in` is
// not an array or at the first family that fails.
bool ReadMetricFamilies(const JSON::Value& in, std::vector<metrics::MetricFamily>& families);
