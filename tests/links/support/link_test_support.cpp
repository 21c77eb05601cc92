/*
 * Gives the link tests two thread-safe records, log lines and channel events, each entry stamped
 * with the performance counter. Writers append under a mutex and notify a condition variable; the
 * waiting methods recheck the whole record on each wake, so entries made before the wait count
 * too. StepClock moves the manual clock and blocks until the timer thread has caught up, after
 * which a test can look at the records.
 */
#include "support/link_test_support.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/time/perf_counter.h"
#include "foundation/timers/simple_timer.h"

namespace links_test {

TimedLog::TimedLog() { SetLoggingLevel(4); }

void TimedLog::Write(std::wstring&& text, int level) {
  // Stamped before the move below empties the text. Lines above the logging level get no stamp but
  // still go to the base class.
  if (level <= GetLoggingLevel()) Stamp(text);
  CountingDebugLog::Write(std::move(text), level);
}

void TimedLog::Write(std::wstring_view text, int level) { Write(std::wstring(text), level); }

void TimedLog::WriteAlways(std::wstring&& text) {
  Stamp(text);
  CountingDebugLog::WriteAlways(std::move(text));
}

void TimedLog::WriteAlways(std::wstring_view text) { WriteAlways(std::wstring(text)); }

void TimedLog::Stamp(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(_mutex);
  // The counter is read under the lock, so the stamps stand in the list in the order they were
  // taken.
  _stamped.emplace_back(GetPerfCounter(), text);
  _added.notify_all();
}

std::vector<uint64_t> TimedLog::TimesOf(std::wstring_view part) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<uint64_t> times;
  for (const auto& [time, text] : _stamped) {
    if (text.find(part) != std::wstring::npos) times.push_back(time);
  }
  return times;
}

bool TimedLog::WaitForLines(std::wstring_view part, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  return _added.wait_for(lock, timeout, [&] {
    size_t found = 0;
    for (const auto& line : _stamped) found += line.second.find(part) != std::wstring::npos ? 1 : 0;
    return found >= count;
  });
}

ScopedTimedLog::ScopedTimedLog() : _log(std::make_shared<TimedLog>()) {
  for (const wchar_t* stream : {L"JsonMessageXchange", L"JsonDoubleTcpClient", L"JsonDoubleServerClient"}) {
    _log->SetLogStreamState(stream, true);
  }
  // The provider's lambda holds its own reference, so the log lives as long as the provider does.
  std::shared_ptr<IDebugLog> log = _log;
  SetEnvironmentDebugLogProvider([log] { return log; });
}

ScopedTimedLog::~ScopedTimedLog() { SetEnvironmentDebugLogProvider(nullptr); }

void EventRecorder::Add(ChanEvent event) {
  // Replaces any time the caller set. It is taken before the lock, so waiting for the mutex does
  // not delay the stamp.
  event.time = GetPerfCounter();
  std::lock_guard<std::mutex> lock(_mutex);
  _events.push_back(event);
  _added.notify_all();
}

std::vector<ChanEvent> EventRecorder::Events() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _events;
}

size_t EventRecorder::Count(Network::JsonMsgChanEvent event) const {
  std::lock_guard<std::mutex> lock(_mutex);
  size_t count = 0;
  for (const ChanEvent& seen : _events) count += seen.event == event ? 1 : 0;
  return count;
}

// The predicate runs with the mutex held, so it must look only at the vector it is given; calling
// a method of this recorder from it would lock the same mutex twice.
bool EventRecorder::WaitFor(const std::function<bool(const std::vector<ChanEvent>&)>& done,
                            std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  return _added.wait_for(lock, timeout, [&] { return done(_events); });
}

// Compares the whole value, not single bits, and an earlier match is enough even if the state has
// changed since. Call Clear first to wait for a new one.
bool EventRecorder::WaitForStates(uint32_t linkStates, std::chrono::milliseconds timeout) const {
  return WaitFor(
      [linkStates](const std::vector<ChanEvent>& events) {
        return std::any_of(events.begin(), events.end(), [&](const ChanEvent& e) {
          return e.event == Network::JsonMsgChanEvent::ConnectionState && e.linkStates == linkStates;
        });
      },
      timeout);
}

bool EventRecorder::WaitForCount(Network::JsonMsgChanEvent event, size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&](const std::vector<ChanEvent>& events) {
        return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                                 [&](const ChanEvent& e) { return e.event == event; })) >= count;
      },
      timeout);
}

void EventRecorder::Clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _events.clear();
}

void StepClock(foundation::ManualClock& clock, uint64_t ms) {
  clock.AdvanceMs(ms);
  // Timers due at the same time run in arming order, so a probe armed now runs after every
  // timer that fell due with this step.
  std::mutex mutex;
  // These locals are declared before the probe whose callback refers to them, so they outlive it,
  // also when the wait below throws.
  std::condition_variable ran;
  bool done = false;
  cmn::SimpleTimerCb probe([&] {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    // Notified under the lock, so the waiter cannot return and destroy the condition variable
    // during the call.
    ran.notify_all();
  });
  probe.Start(0);
  std::unique_lock<std::mutex> lock(mutex);
  // The ten seconds are real time. If the probe has already run, the predicate holds and there is
  // no wait.
  if (!ran.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
    throw std::runtime_error("the timer thread did not run the due timers");
  }
}

std::unique_ptr<Network::INetManager> MakeLoop() {
  return Network::INetManager::Create(L"Ingest", true, 1, false);
}

}  // namespace links_test
