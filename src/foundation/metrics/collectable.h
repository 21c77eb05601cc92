#pragma once
// Something whose metrics can be collected: a family or the whole registry.

#include <vector>

#include "foundation/metrics/labels.h"
#include "foundation/metrics/collected/metric_family.h"

namespace metrics {

class Collectable {
 public:
  Collectable() = default;
  Collectable(const Collectable&) = delete;
  Collectable& operator=(const Collectable&) = delete;
  virtual ~Collectable() = default;

  // The families whose constant labels hold every pair of the filter (all for an empty filter).
  virtual std::vector<MetricFamily> Collect(const Labels& filter) const = 0;
  // Every family that has metrics.
  virtual std::vector<MetricFamily> Collect() const = 0;
};

}  // namespace metrics
