/*
 * Splits a device thread's time into work and waiting by chaining counter readings: Begin closes
 * the wait that the previous End opened, and End closes the work that Begin opened. Calls must
 * therefore alternate, with Begin's result handed to End.
 */
#include "ingest/audio/directions/callback_timing.h"

#include <string>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/time/perf_counter.h"

namespace Media {
namespace {

// Two statistics lines and the separator between them.
constexpr size_t kReportBytes = 1024;

}  // namespace

CallbackTiming::CallbackTiming(std::shared_ptr<IDebugLog> log, std::wstring_view direction)
    : _log(std::move(log)),
      _do(L"STATISTICS: RtpAudioClient: " + std::wstring(direction) + L" DO"),
      _wait(L"STATISTICS: RtpAudioClient: " + std::wstring(direction) + L" WAIT") {
  // With a counter of 10,000,000 ticks per second the factor is 0.1, so 500 ticks count as 50
  // microseconds.
  const double microsecondsPerTick = 1'000'000.0 / static_cast<double>(GetPerfFrequency());
  _do.Setup(1, microsecondsPerTick);
  _wait.Setup(1, microsecondsPerTick);
}

uint64_t CallbackTiming::Begin() {
  const uint64_t now = GetPerfCounter();
  if (_lastEnd != 0) _wait.AddStep(static_cast<int64_t>(_lastEnd), static_cast<int64_t>(now));
  return now;
}

void CallbackTiming::End(uint64_t start) {
  const uint64_t end = GetPerfCounter();
  _do.AddStep(static_cast<int64_t>(start), static_cast<int64_t>(end));
  // Stored before the report is built, so the time spent reporting counts towards the next wait.
  _lastEnd = end;
  if (!_period.IsNewPeriod()) return;
  // Built in fixed storage: the device thread allocates nothing for its report.
  char buffer[kReportBytes];
  FixedText report(buffer, sizeof buffer);
  _do.TakeSnapshot(true).Print(report);
  if (_log) {
    report.Append(std::wstring_view(_log->LineSeparator));
  } else {
    report.Append("\r\n");
  }
  _wait.TakeSnapshot(true).Print(report);
  if (_log) _log->WriteAlways(report.View());
}

}  // namespace Media
