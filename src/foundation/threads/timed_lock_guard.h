#pragma once
// Locks a NamedMutex for one scope and measures how long the thread waited for it, owned it and
// took to release it. When the whole span reaches the threshold (and lock tracing is on, see
// lock_logging.h) it writes, after the unlock,
//   "LOCK: <mutex> <label>: Total=<ms> Waiting=<ms> Owning=<ms> Release=<ms>"
// followed by " Method=<method> File=<file> Line=<line>" when the guard knows its place. All of
// these lines share one RepeatLimiter: about one a second, with the count of those left out. Times
// come from the performance counter of the clock in force. A guard below its threshold
// allocates nothing. It belongs to the thread that made it; neither copied nor moved.

#include <cstdint>

#include "foundation/threads/named_mutex.h"

class TimedLockGuard {
 public:
  // The threshold every lock of the networking and link layers uses.
  static constexpr int32_t kDefaultThresholdMs = 5;

  // `label`, `method` and `file` are not copied and must outlive the guard (string literals).
  explicit TimedLockGuard(NamedMutex& mutex, const wchar_t* label = L"", int32_t thresholdMs = kDefaultThresholdMs,
                          const char* method = nullptr, const char* file = nullptr, int32_t line = 0);
  ~TimedLockGuard();
  TimedLockGuard(const TimedLockGuard&) = delete;
  TimedLockGuard& operator=(const TimedLockGuard&) = delete;

 private:
  NamedMutex& _mutex;
  int64_t _start;
  int64_t _acquired;
  const int32_t _thresholdMs;
  const wchar_t* _label;
  const char* _method;
  const char* _file;
  const int32_t _line;
};

// A guard that names the locking function and its source place in its "LOCK: " line.
#define TIMED_LOCK_GUARD_AT(guard, mutex, label, method) \
  TimedLockGuard guard((mutex), (label), TimedLockGuard::kDefaultThresholdMs, (method), __FILE__, __LINE__)
