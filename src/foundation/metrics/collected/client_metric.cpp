/*
 * Turns one metric record into JSON and back. On writing, the metric makes the object, adds its
 * own members and then lets the held alternative put "Type" and "Value" into that same object,
 * which is why the kinds do not call MakeObject on it. On reading, the "VarType" number picks the
 * alternative, which is built with defaults and then fills itself from the same object. A false
 * result travels up from the innermost record, and what was read before it stays in place.
 */
#include "foundation/metrics/collected/client_metric.h"

#include <algorithm>

#include "foundation/json/json_value.h"
#include "foundation/metrics/collected/json_members.h"
#include "foundation/text/utf8.h"

namespace metrics {

namespace {

// Written for the receiver only: reading picks the kind by "VarType" and does not look at this
// name.
void WriteType(JSON::Value& out, MetricType type) { out[L"Type"].SetCString(MetricTypeName(type)); }

// Writes the items as the array member `key`, each through its own ToJson.
template <typename T>
void WriteArray(JSON::Value& out, std::wstring_view key, const std::vector<T>& items) {
  JSON::SetArrayOf(out, key, items, [](JSON::Value& element, const T& item) { item.ToJson(element); });
}

// Reads the required array member `key` into `items`, each element through FromJson; false when
// the member is not an array or at the first element that fails.
template <typename T>
bool ReadArray(const JSON::Value& in, std::wstring_view key, std::vector<T>& items) {
  items.clear();
  const JSON::Value* array = FindArray(in, key);
  // An absent member fails here too, while an empty array succeeds and leaves `items` empty.
  if (array == nullptr) return false;
  const size_t count = array->ArraySize();
  items.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    T item;
    // Elements read earlier stay in `items`: if the third one fails, two remain.
    if (!item.FromJson(array->At(i))) return false;
    items.push_back(std::move(item));
  }
  return true;
}

}  // namespace

void collected::Label::ToJson(JSON::Value& out) const {
  out.MakeObject();
  out[L"Name"].SetString(Utf8ToWide(name));
  out[L"Value"].SetString(Utf8ToWide(value));
}

bool collected::Label::FromJson(const JSON::Value& in) {
  // Both fields are overwritten even when the result is false. An absent name reads as empty and
  // so fails; an empty value is accepted.
  name = ReadText(in, L"Name");
  value = ReadText(in, L"Value");
  return !name.empty();
}

bool collected::Label::operator<(const Label& other) const {
  if (name != other.name) return name < other.name;
  return value < other.value;
}

void collected::Counter::ToJson(JSON::Value& out) const {
  WriteType(out, MetricType::Counter);
  out[L"Value"].SetInt64(value);
}

bool collected::Counter::FromJson(const JSON::Value& in) {
  // Falls back to 0 without failing, so a metric with no "Value" still reads as a counter of 0.
  value = in.GetInt64Or(L"Value", 0);
  return true;
}

void collected::Gauge::ToJson(JSON::Value& out) const {
  WriteType(out, MetricType::Gauge);
  out[L"Value"].SetDouble(value);
}

bool collected::Gauge::FromJson(const JSON::Value& in) {
  value = in.GetDoubleOr(L"Value", 0.0);
  return true;
}

void collected::Quantile::ToJson(JSON::Value& out) const {
  out.MakeObject();
  out[L"Q"].SetDouble(quantile);
  out[L"V"].SetDouble(value);
}

bool collected::Quantile::FromJson(const JSON::Value& in) {
  quantile = in.GetDoubleOr(L"Q", 0.0);
  value = in.GetDoubleOr(L"V", 0.0);
  return true;
}

void collected::Summary::ToJson(JSON::Value& out) const {
  WriteType(out, MetricType::Summary);
  JSON::Value& object = out[L"Value"];
  object.MakeObject();
  // Period, average, maximum and minimum are written but not read back, so a summary where one of
  // them is not 0 compares unequal after a round trip.
  object[L"Period"].SetInt64(period);
  object[L"Count"].SetInt64(sample_count);
  object[L"Sum"].SetDouble(sample_sum);
  object[L"Avg"].SetDouble(average);
  object[L"Max"].SetDouble(maximum);
  object[L"Min"].SetDouble(minimum);
  WriteArray(object, L"Quantiles", quantiles);
}

bool collected::Summary::FromJson(const JSON::Value& in) {
  *this = Summary();
  // The reset above also clears the four fields that are not read, so a reused record keeps no old
  // figures.
  const JSON::Value* object = FindObject(in, L"Value");
  if (object == nullptr) return false;
  sample_count = object->GetInt64Or(L"Count", 0);
  sample_sum = object->GetDoubleOr(L"Sum", 0.0);
  // Only the array is required; a missing count or sum has already become 0.
  return ReadArray(*object, L"Quantiles", quantiles);
}

void collected::DurationStat::ToJson(JSON::Value& out) const {
  WriteType(out, MetricType::DurationStat);
  // The qualified name calls the base version, which fills the "Value" member; an unqualified call
  // would be virtual and come back here without end.
  DurationStatData::ToJson(out[L"Value"]);
}

bool collected::DurationStat::FromJson(const JSON::Value& in) {
  const JSON::Value* object = FindObject(in, L"Value");
  // The null test must come first. When "Value" is missing, the record is left as it was.
  return object != nullptr && DurationStatData::FromJson(*object);
}

void collected::ValueStat::ToJson(JSON::Value& out) const {
  WriteType(out, MetricType::ValueStat);
  ValueStatData::ToJson(out[L"Value"]);
}

bool collected::ValueStat::FromJson(const JSON::Value& in) {
  const JSON::Value* object = FindObject(in, L"Value");
  return object != nullptr && ValueStatData::FromJson(*object);
}

void collected::Bucket::ToJson(JSON::Value& out) const {
  out.MakeObject();
  out[L"CumulativeCount"].SetInt64(cumulative_count);
  out[L"UpperBound"].SetDouble(upper_bound);
}

bool collected::Bucket::FromJson(const JSON::Value& in) {
  cumulative_count = in.GetInt64Or(L"CumulativeCount", 0);
  upper_bound = in.GetDoubleOr(L"UpperBound", 0.0);
  return true;
}

void collected::Histogram::ToJson(JSON::Value& out) const {
  WriteType(out, MetricType::Histogram);
  JSON::Value& object = out[L"Value"];
  object.MakeObject();
  object[L"Count"].SetInt64(sample_count);
  object[L"Sum"].SetDouble(sample_sum);
  WriteArray(object, L"Buckets", buckets);
}

bool collected::Histogram::FromJson(const JSON::Value& in) {
  *this = Histogram();
  const JSON::Value* object = FindObject(in, L"Value");
  if (object == nullptr) return false;
  sample_count = object->GetInt64Or(L"Count", 0);
  sample_sum = object->GetDoubleOr(L"Sum", 0.0);
  // Buckets keep the order they have in the array.
  return ReadArray(*object, L"Buckets", buckets);
}

void collected::Info::ToJson(JSON::Value& out) const {
  WriteType(out, MetricType::Info);
  out[L"Value"].SetString(Utf8ToWide(text));
}

bool collected::Info::FromJson(const JSON::Value& in) {
  // Unlike a label name, an empty or absent text is accepted.
  text = ReadText(in, L"Value");
  return true;
}

void collected::Untyped::ToJson(JSON::Value& out) const {
  WriteType(out, MetricType::Untyped);
  out[L"Value"].SetDouble(value);
}

bool collected::Untyped::FromJson(const JSON::Value& in) {
  value = in.GetDoubleOr(L"Value", 0.0);
  return true;
}

int32_t ClientMetric::VarType() const noexcept {
  // A variant loses its value when a change of alternative throws. Otherwise the index is the
  // number: a Gauge gives 1.
  return value.valueless_by_exception() ? -1 : static_cast<int32_t>(value.index());
}

// Equality compares the label lists position by position, so two metrics with the same labels
// match only if both lists are in the same order.
void ClientMetric::SortLabels() { std::sort(labels.begin(), labels.end()); }

void ClientMetric::ToJson(JSON::Value& out) const {
  out.MakeObject();
  out[L"VarType"].SetInt32(VarType());
  out[L"Timestamp"].SetInt64(timestamp);
  WriteArray(out, L"Labels", labels);
  // std::visit throws on a variant without a value. Such a record goes out with "VarType" -1 and
  // no "Type" or "Value", and FromJson refuses it.
  if (!value.valueless_by_exception()) {
    std::visit([&out](const auto& alternative) { alternative.ToJson(out); }, value);
  }
}

namespace {

// A value of the alternative with index `kind` (0..7).
template <size_t... I>
ClientMetric::Value MakeValue(size_t kind, std::index_sequence<I...>) {
  // Starts as a Counter, which a `kind` beyond the last index would leave in place, so the caller
  // checks the range first. The fold below turns the run-time number into a compile-time index:
  // for 2, the tests against 0 and 1 are false, the third emplaces a Summary, and `||` stops
  // there. The `, true` is needed because emplace returns a reference to the new alternative, not
  // a bool.
  ClientMetric::Value made;
  ((kind == I ? (made.emplace<I>(), true) : false) || ...);
  return made;
}

}  // namespace

bool ClientMetric::FromJson(const JSON::Value& in) {
  // A failure here leaves the time stamp and the value untouched.
  if (!ReadArray(in, L"Labels", labels)) return false;
  timestamp = in.GetInt64Or(L"Timestamp", 0);
  // The fallback of -1 makes a missing "VarType" fail the range check; 0 would pass it off as a
  // Counter.
  const int32_t kind = in.GetInt32Or(L"VarType", -1);
  if (kind < 0 || kind >= static_cast<int32_t>(std::variant_size_v<Value>)) return false;
  // Replaces whatever was held, so kinds that do not reset themselves still read into default
  // fields.
  value = MakeValue(static_cast<size_t>(kind), std::make_index_sequence<std::variant_size_v<Value>>());
  // The alternative gets the whole metric object, since it looks up "Value" itself.
  return std::visit([&in](auto& alternative) { return alternative.FromJson(in); }, value);
}

}  // namespace metrics
