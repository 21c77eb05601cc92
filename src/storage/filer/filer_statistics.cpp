/*
 * Collects the filer's queue lengths and operation times and prints them as one log text, starting
 * the counts over each time. Callers take both ends of a step from Now, and PrintIfNewMinute
 * decides when Print runs.
 */
#include "storage/filer/filer_statistics.h"

#include <sstream>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/time/perf_counter.h"

namespace Storage {

FilerStatistics::FilerStatistics(bool measuring)
    : writeQueueLength(L"STATISTICS: KvsFiler: WriteQueueLen   ", 1.0, 0),
      writeTotal(L"STATISTICS: KvsFiler: WriteTotal (mks)"),
      serialize(L"STATISTICS: KvsFiler: Serialize (mks) "),
      writeFile(L"STATISTICS: KvsFiler: WriteFile (mks) "),
      deleteFile(L"STATISTICS: KvsFiler: DelFile (mks)   "),
      _measuring(measuring),
      _period(1) {
  // Count counter ticks and print microseconds.
  const double ratio = 1000000.0 / static_cast<double>(GetPerfFrequency());
  // At 10,000,000 ticks a second the ratio is 0.1, so 500 ticks print as 50. The queue length is
  // no time and keeps its own scale of 1.0.
  for (IntervalStatistic* statistic : {&writeTotal, &serialize, &writeFile, &deleteFile}) {
    statistic->Setup(1, ratio);
  }
}

// Raw ticks, not microseconds; the ratio set in the constructor converts them on printing.
int64_t FilerStatistics::Now() { return static_cast<int64_t>(GetPerfCounter()); }

void FilerStatistics::PrintIfNewMinute(IDebugLog* log) {
  if (_measuring && _period.IsNewPeriod()) Print(log);
}

void FilerStatistics::Print(IDebugLog* log) {
  // These snapshots only look; passing true, as for the queue length below, also clears.
  const bool counted = writeQueueLength.TakeSnapshot(false).count > 0 ||
                       writeTotal.TakeSnapshot(false).steps > 0 ||
                       serialize.TakeSnapshot(false).steps > 0 ||
                       writeFile.TakeSnapshot(false).steps > 0 ||
                       deleteFile.TakeSnapshot(false).steps > 0;
  if (!counted) {
    for (IntervalStatistic* statistic : {&writeTotal, &serialize, &writeFile, &deleteFile}) {
      statistic->Reset();
    }
    writeQueueLength.Clear();
    if (log != nullptr) log->WriteAlways(L"STATISTICS: KvsFiler: No events");
    return;
  }
  // Without a log the text is still built, because printing is what resets the statistics.
  const std::wstring separator = log != nullptr ? log->LineSeparator : std::wstring(L"\r\n");
  std::wostringstream text;
  writeTotal.PrintAndReset(text);
  text << separator;
  writeQueueLength.TakeSnapshot(true).Print(text);
  text << separator;
  serialize.PrintAndReset(text);
  text << separator;
  writeFile.PrintAndReset(text);
  text << separator;
  deleteFile.PrintAndReset(text);
  if (log != nullptr) log->WriteAlways(text.str());
}

}  // namespace Storage
