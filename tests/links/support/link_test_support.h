#pragma once
// What the link client tests share: a test log that stamps every line with the clock in force, a
// recorder of channel events, a manual-clock step that waits for the timer thread, and the
// socket loop the links run on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/time/clock.h"
#include "links/double_link/json_msg_chan_event.h"
#include "net/loop/net_manager_interface.h"
#include "support/counting_debug_log.h"

namespace links_test {

// Lines written by the code under test, each with the performance counter when it was written.
class TimedLog : public CountingDebugLog {
 public:
  TimedLog();
  void Write(std::wstring&& text, int level) override;
  void Write(std::wstring_view text, int level) override;
  void WriteAlways(std::wstring&& text) override;
  void WriteAlways(std::wstring_view text) override;
  using CountingDebugLog::Write;
  using CountingDebugLog::WriteAlways;

  // When each line containing `part` was written, oldest first.
  std::vector<uint64_t> TimesOf(std::wstring_view part) const;
  // Waits (real time) until `count` lines contain `part`.
  bool WaitForLines(std::wstring_view part, size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Stamp(const std::wstring& text);

  mutable std::mutex _mutex;
  mutable std::condition_variable _added;
  std::vector<std::pair<uint64_t, std::wstring>> _stamped;
};

// Installs a TimedLog as the process debug log, with the link layers' verbose streams on.
class ScopedTimedLog {
 public:
  ScopedTimedLog();
  ~ScopedTimedLog();
  ScopedTimedLog(const ScopedTimedLog&) = delete;
  ScopedTimedLog& operator=(const ScopedTimedLog&) = delete;
  TimedLog& Log() const { return *_log; }

 private:
  std::shared_ptr<TimedLog> _log;
};

// One callback as the owner saw it.
struct ChanEvent {
  int server = 0;  // 0 for a two-link client's own callback
  Network::JsonMsgChanEvent event = Network::JsonMsgChanEvent::Nothing;
  uint32_t linkStates = 0;
  uint64_t time = 0;  // performance counter
};

class EventRecorder {
 public:
  void Add(ChanEvent event);
  std::vector<ChanEvent> Events() const;
  size_t Count(Network::JsonMsgChanEvent event) const;
  // Waits (real time) until `done` holds for the events so far.
  bool WaitFor(const std::function<bool(const std::vector<ChanEvent>&)>& done, std::chrono::milliseconds timeout) const;
  // Waits until a ConnectionState event (since the last Clear) reports `linkStates`.
  bool WaitForStates(uint32_t linkStates, std::chrono::milliseconds timeout) const;
  // Waits until `count` events of the kind have come (since the last Clear).
  bool WaitForCount(Network::JsonMsgChanEvent event, size_t count, std::chrono::milliseconds timeout) const;
  void Clear();

 private:
  mutable std::mutex _mutex;
  mutable std::condition_variable _added;
  std::vector<ChanEvent> _events;
};

// Moves the manual clock on and waits until the process timer thread has run every timer due by
// then.
void StepClock(foundation::ManualClock& clock, uint64_t ms);

// The socket loop the ingest's links run on, started.
std::unique_ptr<Network::INetManager> MakeLoop();

}  // namespace links_test
