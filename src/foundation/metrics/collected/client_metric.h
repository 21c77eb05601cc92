#pragma once
// One collected metric: its labels, its value (one of eight kinds) and its time stamp, as a plain
// record that writes and reads itself as JSON.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/metrics/collected/json_serializable.h"
#include "foundation/metrics/metric_type.h"
#include "foundation/metrics/kinds/stat_data.h"

namespace metrics {

// The records of a collected metric; ClientMetric names them as its members.
namespace collected {

struct Label : IJsonSerializable {
  std::string name;
  std::string value;

  Label() = default;
  Label(std::string label_name, std::string label_value)
      : name(std::move(label_name)), value(std::move(label_value)) {}
  // "Name", "Value"; reading fails for an empty name.
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Label&) const = default;
  // By name, then by value (bytewise).
  bool operator<(const Label& other) const;
};

// Each kind below writes "Type" (its kind name) and "Value" into the metric's own object, and
// reads "Value" back from it.
struct Counter : IJsonSerializable {
  int64_t value = 0;

  Counter() = default;
  explicit Counter(int64_t v) : value(v) {}
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Counter&) const = default;
};

struct Gauge : IJsonSerializable {
  double value = 0.0;

  Gauge() = default;
  explicit Gauge(double v) : value(v) {}
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Gauge&) const = default;
};

struct Quantile : IJsonSerializable {
  double quantile = 0.0;
  double value = 0.0;

  Quantile() = default;
  Quantile(double q, double v) : quantile(q), value(v) {}
  // "Q", "V".
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Quantile&) const = default;
};

struct Summary : IJsonSerializable {
  int64_t sample_count = 0;
  double sample_sum = 0.0;
  double average = 0.0;
  double maximum = 0.0;
  double minimum = 0.0;
  int64_t period = 0;
  std::vector<Quantile> quantiles;

  // Reading takes "Count", "Sum" and "Quantiles"; period, average, maximum and minimum stay 0.
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Summary&) const = default;
};

struct DurationStat : DurationStatData {
  DurationStat() = default;
  explicit DurationStat(const DurationStatData& data) : DurationStatData(data) {}
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const DurationStat&) const = default;
};

struct ValueStat : ValueStatData {
  ValueStat() = default;
  explicit ValueStat(const ValueStatData& data) : ValueStatData(data) {}
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const ValueStat&) const = default;
};

struct Bucket : IJsonSerializable {
  int64_t cumulative_count = 0;
  double upper_bound = 0.0;

  Bucket() = default;
  Bucket(int64_t count, double bound) : cumulative_count(count), upper_bound(bound) {}
  // "CumulativeCount", "UpperBound".
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Bucket&) const = default;
};

struct Histogram : IJsonSerializable {
  int64_t sample_count = 0;
  double sample_sum = 0.0;
  std::vector<Bucket> buckets;

  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Histogram&) const = default;
};

struct Info : IJsonSerializable {
  std::string text;

  Info() = default;
  explicit Info(std::string t) : text(std::move(t)) {}
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Info&) const = default;
};

struct Untyped : IJsonSerializable {
  double value = 0.0;

  Untyped() = default;
  explicit Untyped(double v) : value(v) {}
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const Untyped&) const = default;
};

}  // namespace collected

struct ClientMetric : IJsonSerializable {
  using Label = collected::Label;
  using Counter = collected::Counter;
  using Gauge = collected::Gauge;
  using Quantile = collected::Quantile;
  using Summary = collected::Summary;
  using DurationStat = collected::DurationStat;
  using ValueStat = collected::ValueStat;
  using Bucket = collected::Bucket;
  using Histogram = collected::Histogram;
  using Info = collected::Info;
  using Untyped = collected::Untyped;

  // The index of each alternative is its MetricType number.
  using Value = std::variant<Counter, Gauge, Summary, DurationStat, ValueStat, Histogram, Info, Untyped>;

  std::vector<Label> labels;
  Value value;            // a Counter of 0 by default
  int64_t timestamp = 0;  // microseconds since 1970 UTC

  // The kind of the value; -1 for a record without one.
  int32_t VarType() const noexcept;
  // Sorts the labels by name, then value.
  void SortLabels();

  // "VarType", "Timestamp", "Labels" and the value's "Type" and "Value". Reading requires
  // "Labels" and a "VarType" from 0 to 7.
  void ToJson(JSON::Value& out) const override;
  bool FromJson(const JSON::Value& in) override;
  bool operator==(const ClientMetric&) const = default;
};

}  // namespace metrics
