#include "foundation/threads/timed_lock_guard.h"

#include <memory>
#include <new>
#include <string>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/threads/lock_logging.h"
#include "foundation/time/perf_counter.h"

namespace {

// Every "LOCK: " line of the process, about one a second: a busy path (a unit's port read under a
// flood, a catalogue burst) holds its locks over their threshold many times a second, and the line
// after a burst says how many were left out.
RepeatLimiter& LockLines() {
  // Never destroyed: a thread may time a lock while the process's statics go at its end.
  alignas(RepeatLimiter) static unsigned char storage[sizeof(RepeatLimiter)];
  static RepeatLimiter* const lines = new (storage) RepeatLimiter();
  return *lines;
}

}  // namespace

TimedLockGuard::TimedLockGuard(NamedMutex& mutex, const wchar_t* label, int32_t thresholdMs, const char* method,
                               const char* file, int32_t line)
    : _mutex(mutex),
      _start(static_cast<int64_t>(GetPerfCounter())),
      _acquired(0),
      _thresholdMs(thresholdMs),
      _label(label != nullptr ? label : L""),
      _method(method),
      _file(file),
      _line(line) {
  _mutex.lock();
  _acquired = static_cast<int64_t>(GetPerfCounter());
}

TimedLockGuard::~TimedLockGuard() {
  const int64_t before = static_cast<int64_t>(GetPerfCounter());
  _mutex.unlock();
  const int64_t after = static_cast<int64_t>(GetPerfCounter());
  if (after - _start < static_cast<int64_t>(MillisecondsToPerfTicks(static_cast<uint64_t>(_thresholdMs)))) return;
  if (!IsLockLoggingEnabled()) return;
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  if (!log) return;
  uint64_t leftOut = 0;
  if (!LockLines().Admit(leftOut)) return;
  const auto ms = [](int64_t ticks) {
    return static_cast<int>(PerfTicksToMilliseconds(static_cast<uint64_t>(ticks > 0 ? ticks : 0)));
  };
  std::wstring text = FormatWString(L"LOCK: %ls %ls: Total=%d Waiting=%d Owning=%d Release=%d", _mutex.GetName().c_str(),
                                    _label, ms(after - _start), ms(_acquired - _start), ms(before - _acquired),
                                    ms(after - before));
  if (_method != nullptr && _file != nullptr && _line > 0) {
    text += FormatWString(L" Method=%ls File=%ls Line=%d", Utf8ToWide(_method).c_str(), Utf8ToWide(_file).c_str(),
                          static_cast<int>(_line));
  }
  LockLines().Write(log, RepeatLimiter::kAlwaysLevel, text, leftOut);
}
