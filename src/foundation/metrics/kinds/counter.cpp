/*
 * Collects the count, read in one atomic load, as a stamped record.
 */
#include "foundation/metrics/kinds/counter.h"

namespace metrics {

ClientMetric Counter::Collect() const { return Stamped(ClientMetric::Counter(Value())); }

}  // namespace metrics
