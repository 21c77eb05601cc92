/*
 * Times a scope from constructor to destructor with the performance counter and logs a line if it
 * lasted long enough.
 */
#include "foundation/statistics/duration_logger.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/time/perf_counter.h"

DurationLogger::DurationLogger(const wchar_t* label)
    : start_(static_cast<int64_t>(GetPerfCounter())), label_(label) {}

DurationLogger::~DurationLogger() {
  const int64_t elapsed = static_cast<int64_t>(GetPerfCounter()) - start_;
  const int64_t frequency = static_cast<int64_t>(GetPerfFrequency());
  // Compared in ticks, before the log is fetched: at 1000000 ticks a second, 5 ms are 5000 ticks.
  if (elapsed < static_cast<int64_t>(threshold_ms_) * frequency / 1000) return;
  try {
    const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
    if (!log) return;
    // The fraction is dropped: 7999 such ticks are reported as 7 ms.
    const int32_t ms = static_cast<int32_t>(elapsed * 1000 / frequency);
    log->Write(FormatWString(L"DURATION: %d ms : %ls", ms, label_ != nullptr ? label_ : L""), 0);
  } catch (...) {
    // A destructor reports what it can and throws nothing.
  }
}
