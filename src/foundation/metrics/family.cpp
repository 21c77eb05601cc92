/*
 * Gives each label set of a family one metric and gathers them into one record. Add and GetOrAdd
 * meet in Find, which tries the index without a lock and takes the mutex only for a label set the
 * index did not know. Collect holds the same mutex, so the list cannot grow while it is walked.
 */
#include "foundation/metrics/family.h"

#include <stdexcept>

namespace metrics {

Family::Family(MetricType kind, std::string name, std::string help, Labels constant_labels)
    : kind_(kind), name_(std::move(name)), help_(std::move(help)), constant_labels_(std::move(constant_labels)) {
  // Reads the member, as the parameter has been moved from.
  if (!CheckMetricName(name_)) throw std::invalid_argument("Invalid metric name");
  for (const auto& [label, value] : constant_labels_) {
    if (!CheckLabelName(label)) throw std::invalid_argument("Invalid label name");
  }
}

Metric& Family::Add(const Labels& labels) { return Find(labels, true); }

Metric& Family::GetOrAdd(const Labels& labels) { return Find(labels, false); }

Metric& Family::Find(const Labels& labels, bool reset) {
  // A label set seen before is found without the mutex; metrics reset themselves safely.
  if (Metric* known = index_.Find(labels)) {
    if (reset) known->Reset();
    return *known;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Looked up again, since another thread may have added the set between the first lookup and the
  // lock. FindByHash relies on this, as it would enter a known set a second time.
  Metric* found = index_.Find(labels);
  if (found == nullptr) found = index_.FindByHash(labels);
  if (found != nullptr) {
    if (reset) found->Reset();
    return *found;
  }
  // Checked before anything is stored, so a throw leaves the list and the index as they were.
  for (const auto& [label, value] : labels) {
    if (!CheckLabelName(label)) throw std::invalid_argument("Invalid label name");
    if (constant_labels_.count(label) != 0) {
      throw std::invalid_argument("Label name already present in constant labels");
    }
  }
  Entry entry{labels, MakeMetric()};
  Metric& metric = *entry.metric;
  // The entry holds the metric by pointer, so the reference survives a reallocation of the list.
  metrics_.push_back(std::move(entry));
  index_.Insert(labels, &metric);
  return metric;
}

bool Family::MatchesLabels(const Labels& filter) const {
  // With constant labels {host=a}, the filter {host=a} passes, while {host=b} and {job=x} fail; an
  // empty filter passes.
  for (const auto& [label, value] : filter) {
    const auto found = constant_labels_.find(label);
    if (found == constant_labels_.end() || found->second != value) return false;
  }
  return true;
}

std::vector<MetricFamily> Family::Collect(const Labels& filter) const {
  if (!MatchesLabels(filter)) return {};
  return Collect();
}

std::vector<MetricFamily> Family::Collect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (metrics_.empty()) return {};
  MetricFamily family;
  family.kind = static_cast<int32_t>(kind_);
  family.name = name_;
  family.help = help_;
  family.metrics.reserve(metrics_.size());
  for (const Entry& entry : metrics_) {
    ClientMetric collected = entry.metric->Collect();
    collected.labels.reserve(constant_labels_.size() + entry.labels.size());
    for (const auto& [label, value] : constant_labels_) collected.labels.emplace_back(label, value);
    for (const auto& [label, value] : entry.labels) collected.labels.emplace_back(label, value);
    collected.SortLabels();
    family.metrics.push_back(std::move(collected));
  }
  std::vector<MetricFamily> result;
  result.push_back(std::move(family));
  return result;
}

}  // namespace metrics
