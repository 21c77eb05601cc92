/*
 * Keeps the back-off delay, its end time and the failures already reported, until a success resets
 * them all.
 */
#include "storage/filer/write_retry.h"

#include <algorithm>
#include <string>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/time/clock.h"

namespace Storage {

void WriteRetry::Report(ErrInfo& failure, int step) {
  // The insert succeeds just for a new pair of step and code, so the same code at another step is
  // still logged.
  if (!_reported.insert({step, failure.GetCode()}).second) failure.MarkHandled();
}

void WriteRetry::Failed(uint64_t now) {
  // Successive delays are 1000, 2000, 4000, 8000 and 16000 ms; the next doubling, 32000, is cut to
  // 30000.
  _delayMs = _delayMs == 0 ? kFirstDelayMs : std::min(_delayMs * 2, kLongestDelayMs);
  _dueAt = now + _delayMs * foundation::kTicksPerMillisecond;
  ++_failedAttempts;
}

void WriteRetry::Succeeded(IDebugLog* log) {
  if (_failedAttempts != 0 && log != nullptr) {
    log->WriteAlways(L"Storage items written again after " + std::to_wstring(_failedAttempts) +
                     L" failed attempts");
  }
  _delayMs = 0;
  _dueAt = 0;
  _failedAttempts = 0;
  _reported.clear();
}

}  // namespace Storage
