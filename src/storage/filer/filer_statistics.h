#pragma once
// The storage filer's per-minute figures: the size of each map the writer takes and the time of
// each whole write pass, serialisation, file write and file deletion, printed in microseconds
// once a minute. Counted on the writer thread.

#include <cstdint>
#include <memory>

#include "foundation/statistics/interval_statistic.h"
#include "foundation/statistics/minute_period.h"
#include "foundation/statistics/value_statistic.h"

class IDebugLog;

namespace Storage {

class FilerStatistics {
 public:
  // With `measuring` false nothing is printed and the intervals are not measured; the queue
  // length is counted either way.
  explicit FilerStatistics(bool measuring);
  FilerStatistics(const FilerStatistics&) = delete;
  FilerStatistics& operator=(const FilerStatistics&) = delete;

  bool IsMeasuring() const { return _measuring; }
  // The performance counter now, for the start and end of a measured step.
  static int64_t Now();

  // When measuring and a new minute has begun: writes the figures of the minute, or
  // "STATISTICS: KvsFiler: No events" when nothing was counted, and starts afresh.
  void PrintIfNewMinute(IDebugLog* log);
  // Writes the figures now (PrintIfNewMinute's second half).
  void Print(IDebugLog* log);

  ValueStatistic writeQueueLength;
  IntervalStatistic writeTotal;
  IntervalStatistic serialize;
  IntervalStatistic writeFile;
  IntervalStatistic deleteFile;

 private:
  const bool _measuring;
  MinutePeriod _period;
};

}  // namespace Storage
