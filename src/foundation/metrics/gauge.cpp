/*
 * Collects the gauge's value, converted to double, as a time-stamped record.
 */
#include "foundation/metrics/gauge.h"

namespace metrics {

ClientMetric Gauge::Collect() const {
  return Stamped(ClientMetric::Gauge(static_cast<double>(Value())));
}

}  // namespace metrics
