#pragma once
// A metric family: a name, a help text, a kind and constant labels, holding one metric per set of
// its own labels. Registration and collection may run on different threads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/metrics/collectable.h"
#include "foundation/metrics/label_set_index.h"
#include "foundation/metrics/labels.h"
#include "foundation/metrics/metric.h"
#include "foundation/metrics/metric_type.h"

namespace metrics {

class Family : public Collectable {
 public:
  // Throws std::invalid_argument "Invalid metric name" or "Invalid label name" (for a constant
  // label) when a name breaks its rule.
  Family(MetricType kind, std::string name, std::string help, Labels constant_labels);

  MetricType Kind() const noexcept { return kind_; }
  const std::string& Name() const noexcept { return name_; }
  const std::string& Help() const noexcept { return help_; }
  const Labels& ConstantLabels() const noexcept { return constant_labels_; }

  // The metric of the label set, reset to its empty state when it exists, else a new one. Throws
  // std::invalid_argument "Invalid label name" or "Label name already present in constant
  // labels" for a bad new label set, and then adds nothing. The reference lives as long as the
  // family.
  Metric& Add(const Labels& labels);
  // The metric of the label set as it stands, values kept, when it exists; else a new one, with
  // the errors of Add. For owners that take their series over from an earlier owner.
  Metric& GetOrAdd(const Labels& labels);

  // The metric of a label set added before, as it stands, or null. Any thread, no lock.
  Metric* FindKnown(const Labels& labels) const noexcept { return index_.Find(labels); }

  // True when every pair of the filter is among the constant labels.
  bool MatchesLabels(const Labels& filter) const;

  std::vector<MetricFamily> Collect(const Labels& filter) const override;
  // Nothing when the family has no metric; else one family record whose metrics, in order of
  // registration, carry the constant labels and their own, sorted by name and value.
  std::vector<MetricFamily> Collect() const override;

 protected:
  virtual std::unique_ptr<Metric> MakeMetric() const = 0;

 private:
  struct Entry {
    Labels labels;
    std::unique_ptr<Metric> metric;
  };

  // The existing metric of the label set (reset when asked), or a new one.
  Metric& Find(const Labels& labels, bool reset);

  const MetricType kind_;
  const std::string name_;
  const std::string help_;
  const Labels constant_labels_;
  mutable std::mutex mutex_;
  std::vector<Entry> metrics_;                  // in order of registration
  LabelSetIndex index_;  // a metric's own labels -> the metric
};

// The family of one metric class (Counter, Gauge, DurationStat, ValueStat, Info).
template <class T>
class CustomFamily final : public Family {
 public:
  CustomFamily(std::string name, std::string help, Labels constant_labels)
      : Family(T::kType, std::move(name), std::move(help), std::move(constant_labels)) {}

  // A known label set is found and reset here, where the metric class is known.
  T& Add(const Labels& labels) {
    if (Metric* known = FindKnown(labels)) {
      T& metric = static_cast<T&>(*known);
      metric.Reset();
      return metric;
    }
    return static_cast<T&>(Family::Add(labels));
  }
  T& GetOrAdd(const Labels& labels) {
    if (Metric* known = FindKnown(labels)) return static_cast<T&>(*known);
    return static_cast<T&>(Family::GetOrAdd(labels));
  }

 protected:
  std::unique_ptr<Metric> MakeMetric() const override { return std::make_unique<T>(); }
};

}  // namespace metrics
