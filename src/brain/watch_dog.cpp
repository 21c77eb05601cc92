/*
 * Runs a thread that aborts the process once kicks stop coming. Kick stores the current
 * performance counter, and ThreadMain compares that value with the clock about once a second.
 * _mutex guards only the running flag, so a kick never waits for the checking thread.
 */
#include "brain/watch_dog.h"

#include <cstdlib>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"

namespace Core {

WatchDog::WatchDog(BaseBrain* brain, uint32_t timeoutSec)
    : _brain(brain),
      _log(GetEnvironmentDebugLog()),
      _timeoutSec(timeoutSec),
      _timeoutTicks(static_cast<int64_t>(GetPerfFrequency() * (static_cast<uint64_t>(timeoutSec) + 1))) {}

WatchDog::~WatchDog() {
  Stop();
  _log.reset();
}

void WatchDog::Start() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_running) return;
    _running = true;
  }
  // The first kick must come before the thread starts, or its first check could measure from zero
  // or from an earlier run.
  Kick();
  _thread = os::StartThread("CoreWatchDog", [this] { ThreadMain(); });
}

void WatchDog::Stop() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_running) return;
    _running = false;
  }
  _wake.notify_all();
  // Joined with the mutex released, because ThreadMain has to take it again to leave its wait.
  _thread.join();
}

void WatchDog::Kick() { _lastKick.store(static_cast<int64_t>(GetPerfCounter())); }

bool WatchDog::IsRunning() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _running;
}

void WatchDog::ThreadMain() {
  LogWrite(_log, 1, FormatWString(L"CoreWatchDog: Started. TimeoutSec = %d", static_cast<int>(_timeoutSec)));
  foundation::Clock& clock = foundation::CurrentClock();
  std::unique_lock<std::mutex> lock(_mutex);
  while (_running) {
    // True means Stop cleared the flag; false means the second passed and the kick's age is due
    // for a check.
    if (clock.WaitUntil(lock, _wake, clock.DeadlineAfterMs(1000), [this] { return !_running; })) break;
    if (_lastKick.load() + _timeoutTicks < static_cast<int64_t>(clock.PerfCounter())) {
      static constexpr char kTimeout[] = "CoreWatchDog: Main thread activity timeout detected. abort()";
      if (_log) _log->WriteDirect(kTimeout, sizeof(kTimeout) - 1);
      std::abort();
    }
  }
  LogWrite(_log, 1, L"CoreWatchDog: Stopped");
}

}  // namespace Core
