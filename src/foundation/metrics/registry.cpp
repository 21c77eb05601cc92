/*
 * Keeps one list of families behind a single mutex: registration searches it from the front and
 * appends, and both collections walk it in that order. Each family is called while the lock is
 * held, so a family must not call back into the registry: the mutex is not recursive.
 */
#include "foundation/metrics/registry.h"

#include <iterator>
#include <stdexcept>

namespace metrics {

Family& Registry::AddFamily(MetricType kind, const std::string& name, const std::string& help,
                            const Labels& constant_labels, FamilyFactory make) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& family : families_) {
    if (family->Name() != name) continue;
    // The kind is compared before the labels, so families may share a name with different constant
    // labels, but not with different kinds.
    if (family->Kind() != kind) throw std::invalid_argument("Family name already exists with different type");
    if (family->ConstantLabels() == constant_labels) return *family;
  }
  std::unique_ptr<Family> made = make(name, help, constant_labels);
  families_.push_back(std::move(made));
  // The reference is to the object behind the pointer, so it stays valid when the vector grows.
  return *families_.back();
}

std::vector<MetricFamily> Registry::Collect(const Labels& filter) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<MetricFamily> result;
  for (const auto& family : families_) {
    std::vector<MetricFamily> collected = family->Collect(filter);
    std::move(collected.begin(), collected.end(), std::back_inserter(result));
  }
  return result;
}

std::vector<MetricFamily> Registry::Collect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<MetricFamily> result;
  for (const auto& family : families_) {
    std::vector<MetricFamily> collected = family->Collect();
    std::move(collected.begin(), collected.end(), std::back_inserter(result));
  }
  return result;
}

}  // namespace metrics
