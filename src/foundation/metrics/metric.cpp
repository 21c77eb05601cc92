/*
 * Builds the record of a collected value and stamps it with the wall time, cut from 100-ns ticks
 * to microseconds.
 */
#include "foundation/metrics/metric.h"

#include <utility>

#include "foundation/time/clock.h"

namespace metrics {

ClientMetric Metric::Stamped(ClientMetric::Value value) {
  ClientMetric record;
  record.value = std::move(value);
  record.timestamp = GetWallTime100ns() / 10;
  return record;
}

}  // namespace metrics
