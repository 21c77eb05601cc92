#pragma once
// A metric of a family: one measured quantity with its own labels. Owned by its family, alive as
// long as the registry.

#include <cstdint>

#include "foundation/metrics/collected/client_metric.h"
#include "foundation/metrics/metric_type.h"

namespace metrics {

class Metric {
 public:
  explicit Metric(MetricType kind) noexcept : kind_(kind) {}
  Metric(const Metric&) = delete;
  Metric& operator=(const Metric&) = delete;
  virtual ~Metric() = default;

  // The current value as a collected record without labels; never resets. Any thread.
  virtual ClientMetric Collect() const = 0;
  // Back to the empty state (value 0, statistics restarted). Any thread.
  virtual void Reset() = 0;

  MetricType Kind() const noexcept { return kind_; }

 protected:
  // A record of the value stamped with the wall clock in microseconds since 1970 UTC.
  static ClientMetric Stamped(ClientMetric::Value value);

 private:
  const MetricType kind_;
};

}  // namespace metrics
