#pragma once
// How the storage filer's writer deals with batches that do not land (a full disk, a failing
// device): it keeps their changes and tries again after a back-off that doubles from 1 second
// to 30 seconds, and it logs one line per kind of failure rather than one per attempt. Writer
// thread only.

#include <cstdint>
#include <set>
#include <utility>

#include "foundation/errors/err_info.h"

class IDebugLog;

namespace Storage {

class WriteRetry {
 public:
  static constexpr uint64_t kFirstDelayMs = 1000;
  static constexpr uint64_t kLongestDelayMs = 30000;

  // Whether an attempt may be made at `now` (performance-counter ticks): always, unless a
  // back-off runs that has not passed.
  bool IsDue(uint64_t now) const noexcept { return _delayMs == 0 || now >= _dueAt; }
  bool IsBackingOff() const noexcept { return _delayMs != 0; }
  // The counter value at which the running back-off ends.
  uint64_t DueAt() const noexcept { return _dueAt; }

  // Hands a failure to the log once per kind (the step that failed and its code); a repeat is
  // marked handled and so not logged again.
  void Report(ErrInfo& failure, int step);
  // An attempt had failures: the next one waits (1 s after the first, twice as long after each
  // further one, at most 30 s).
  void Failed(uint64_t now);
  // An attempt wrote everything: the back-off ends; after failures the log says so once.
  void Succeeded(IDebugLog* log);

 private:
  uint64_t _delayMs = 0;
  uint64_t _dueAt = 0;
  uint32_t _failedAttempts = 0;
  std::set<std::pair<int, int32_t>> _reported;
};

}  // namespace Storage
