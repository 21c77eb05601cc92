/*
 * Converts families, and lists of them, to and from JSON. The list functions handle the outer
 * array and pass each element to the family, which in turn passes its metrics to ClientMetric.
 * Reading stops at the first failure and returns false.
 */
#include "foundation/metrics/collected/metric_family.h"

#include "foundation/json/json_value.h"
#include "foundation/metrics/collected/json_members.h"
#include "foundation/text/utf8.h"

namespace metrics {

void MetricFamily::ToJson(JSON::Value& out) const {
  out.MakeObject();
  out[L"Name"].SetString(Utf8ToWide(name));
  out[L"Help"].SetString(Utf8ToWide(help));
  out[L"Type"].SetInt32(kind);
  JSON::SetArrayOf(out, L"Metrics", metrics,
                   [](JSON::Value& element, const ClientMetric& metric) { metric.ToJson(element); });
}

bool MetricFamily::FromJson(const JSON::Value& in) {
  metrics.clear();
  name = ReadText(in, L"Name");
  help = ReadText(in, L"Help");
  kind = in.GetInt32Or(L"Type", -1);
  // Only -1 is refused, which is also what a missing "Type" reads as; other numbers are kept
  // unchecked.
  if (kind == -1) return false;
  const JSON::Value* array = FindArray(in, L"Metrics");
  if (array == nullptr) return false;
  const size_t count = array->ArraySize();
  metrics.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    ClientMetric metric;
    if (!metric.FromJson(array->At(i))) return false;
    // Makes comparison independent of the order in which the labels arrived.
    metric.SortLabels();
    metrics.push_back(std::move(metric));
  }
  return true;
}

}  // namespace metrics

void WriteMetricFamilies(const std::vector<metrics::MetricFamily>& families, JSON::Value& out) {
  out.MakeArray();
  // Gives every index below an element to write into; no families yields an empty array.
  out.Resize(families.size());
  for (size_t i = 0; i < families.size(); ++i) families[i].ToJson(out[i]);
}

bool ReadMetricFamilies(const JSON::Value& in, std::vector<metrics::MetricFamily>& families) {
  families.clear();
  if (in.GetType() != JSON::ValueType::Array) return false;
  const size_t count = in.ArraySize();
  families.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    metrics::MetricFamily family;
    // Families read before the failure stay in the list.
    if (!family.FromJson(in.At(i))) return false;
    families.push_back(std::move(family));
  }
  return true;
}
