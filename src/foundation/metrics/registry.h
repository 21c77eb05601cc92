#pragma once
// The registry of metric families: components register their families and metrics here, and the
// metrics report collects them all. Families live as long as the registry; nothing is removed.
// Any thread; the registry's lock is taken before a family's.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/metrics/collectable.h"
#include "foundation/metrics/family.h"
#include "foundation/metrics/labels.h"

namespace metrics {

class Registry final : public Collectable {
 public:
  Registry() = default;

  // The family of metric class T (Counter, Gauge, DurationStat, ValueStat, Info) with this name
  // and these constant labels: an existing one, or a new one appended. Throws
  // std::invalid_argument "Family name already exists with different type" when the name
  // belongs to a family of another kind, or the family constructor's errors; nothing is
  // registered then.
  template <class T>
  CustomFamily<T>& Add(const std::string& name, const std::string& help, const Labels& constant_labels = {}) {
    return static_cast<CustomFamily<T>&>(AddFamily(T::kType, name, help, constant_labels, &MakeFamily<T>));
  }

  // Families in order of registration.
  std::vector<MetricFamily> Collect(const Labels& filter) const override;
  std::vector<MetricFamily> Collect() const override;

 private:
  using FamilyFactory = std::unique_ptr<Family> (*)(const std::string&, const std::string&, const Labels&);

  template <class T>
  static std::unique_ptr<Family> MakeFamily(const std::string& name, const std::string& help, const Labels& labels) {
    return std::make_unique<CustomFamily<T>>(name, help, labels);
  }

  Family& AddFamily(MetricType kind, const std::string& name, const std::string& help, const Labels& constant_labels,
                    FamilyFactory make);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Family>> families_;
};

}  // namespace metrics
