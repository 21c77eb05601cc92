/*
 * Collects the integer value as a stamped double, exact up to 2^53 in magnitude.
 */
#include "foundation/metrics/kinds/gauge.h"

namespace metrics {

ClientMetric Gauge::Collect() const {
  return Stamped(ClientMetric::Gauge(static_cast<double>(Value())));
}

}  // namespace metrics
