/*
 * Keeps a list of named counters whose values live with their owners, and reports the non-zero
 * ones from a background thread. Registration hands out an entry's position plus one as the index,
 * and later changes use that index to reach the value. One mutex guards the list, the changes and
 * the report. The thread starts in the constructor and must be joined before the members go, which
 * the destructor does through StopStatistics.
 */
#include "foundation/usage_counters/usage_counter_manager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/threads/thread_starter.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"

namespace cmn {

namespace {

const std::wstring kStatisticsStream = L"UsageCounters-Stat";

// printf-style narrow formatting; an empty text when formatting fails.
__attribute__((format(printf, 1, 2))) std::string FormatStringA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  // The measuring pass uses up its argument list, so it works on a copy and leaves `args` for the
  // real pass.
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    // One more than the length, for the terminating zero that vsnprintf writes; it is cut off
    // again below.
    text.resize(static_cast<size_t>(length) + 1);
    if (std::vsnprintf(text.data(), text.size(), format, args) == length) {
      text.resize(static_cast<size_t>(length));
    } else {
      text.clear();
    }
  }
  va_end(args);
  return text;
}

int64_t CurrentMinute() { return GetWallTime100ns() / 10'000'000 / 60; }

}  // namespace

UsageCounterManager::UsageCounterManager(std::shared_ptr<IDebugLog> debugLog)
    : _debugLog(std::move(debugLog)) {
  _thread = os::StartThread("UsageCounters", [this] { StatisticsThread(); });
}

UsageCounterManager::~UsageCounterManager() { StopStatistics(); }

void UsageCounterManager::StopStatistics() {
  {
    std::lock_guard<std::mutex> lock(_lock);
    // Set under the lock, so the thread cannot miss the wake-up between testing the flag and going
    // to sleep.
    _stopRequested = true;
    _running = false;
  }
  _wake.notify_all();
  // Joined with the lock released, since the thread needs it to leave its wait.
  if (_thread.joinable()) _thread.join();
}

void UsageCounterManager::Write(const std::string& text) {
  if (_debugLog) _debugLog->WriteAlways(std::string_view(text));
}

void UsageCounterManager::RegisterCounter(const char* name, std::atomic<int32_t>* value,
                                          std::atomic<uint64_t>* index) {
  if (name == nullptr || value == nullptr || index == nullptr) return;
  // State 1 counts as off here, for all counters or for this name alone.
  if (_debugLog && (_debugLog->GetLogStreamState(kStatisticsStream) == 1 ||
                    _debugLog->GetLogStreamState(L"counter." + Utf8ToWide(name)) == 1)) {
    index->store(kUsageCounterOff);
    return;
  }

  std::lock_guard<std::mutex> lock(_lock);
  uint64_t old = index->load();
  // Index 3 must name _entries[2]. A leftover kUsageCounterOff fails the range test and is
  // assigned anew.
  if (old != 0) {
    if (old - 1 < _entries.size() && _entries[old - 1].name == name) {
      Write(FormatStringA("<> RegisterCounter: Usage counter exists \"%s\" [%zu] = %d", name,
                          static_cast<size_t>(old), _entries[old - 1].value->load()));
      return;
    }
    Write(FormatStringA(
        "<> RegisterCounter: Invalid usage counter index or name mismatch \"%s\" [%zu]; reassign",
        name, static_cast<size_t>(old)));
    index->store(0);
  }

  for (size_t i = 0; i < _entries.size(); ++i) {
    if (_entries[i].name != name) continue;
    // Owners sharing a name share one index, so all their changes add up in the first value.
    index->store(i + 1);
    // The first registration's value stays the counted one; this one is left untouched.
    int32_t current = _entries[i].value != nullptr ? _entries[i].value->load() : 0;
    Write(FormatStringA("<> RegisterCounter: Duplicate usage counter \"%s\" [%zu] = %d", name,
                        i + 1, current));
    return;
  }

  _entries.push_back({name, value});
  // Anything counted before registration is discarded. The index is stored last and is already
  // one-based: the first entry gets 1.
  value->store(0);
  index->store(_entries.size());
  Write(FormatStringA("<> RegisterCounter: Create usage counter \"%s\" [%zu] = %d", name,
                      _entries.size(), 0));
}

void UsageCounterManager::IncrementCounter(uint64_t index) {
  ChangeCounter(index, 1, "IncrementCounter", "increment");
}

void UsageCounterManager::DecrementCounter(uint64_t index) {
  ChangeCounter(index, -1, "DecrementCounter", "decrement");
}

void UsageCounterManager::ChangeCounter(uint64_t index, int32_t delta, const char* operation,
                                        const char* verb) {
  // Tested before locking, so a switched-off counter costs no lock.
  if (index == 0 || index == kUsageCounterOff) return;
  std::lock_guard<std::mutex> lock(_lock);
  // Entries are never removed, so an index handed out stays valid.
  if (index - 1 < _entries.size()) {
    if (_entries[index - 1].value != nullptr) _entries[index - 1].value->fetch_add(delta);
    return;
  }
  Write(FormatStringA("<> %s: Invalid usage counter index [%zu]; %s ignored", operation,
                      static_cast<size_t>(index - 1), verb));
}

void UsageCounterManager::StatisticsThread() {
  foundation::Clock& clock = foundation::CurrentClock();
  std::unique_lock<std::mutex> lock(_lock);
  // A stop may come before the thread gets this far; _running then stays false.
  if (_stopRequested) return;
  _running = true;
  int64_t minute = CurrentMinute();
  bool streamChecked = false;
  while (!_stopRequested) {
    // Wakes each second, so a new minute is noticed about a second late at most.
    clock.WaitForMs(lock, _wake, 1000, [this] { return _stopRequested; });
    if (_stopRequested) break;
    int64_t now = CurrentMinute();
    // Any difference counts, even a clock set back. Started at 10:00:59, the first report can come
    // a second later.
    if (now == minute) continue;
    minute = now;

    std::vector<std::string> lines;
    for (const UsageCounterEntry& entry : _entries) {
      int32_t value = entry.value != nullptr ? entry.value->load() : 0;
      if (value == 0) continue;
      lines.push_back(
          FormatStringA("STATISTICS: <> -- counter \"%s\" = %d", entry.name.c_str(), value));
    }
    if (lines.empty() || !_debugLog) continue;
    // The stream is asked once, at the first minute with something to write.
    if (!streamChecked) {
      streamChecked = true;
      // Ends the thread for good, while counting goes on.
      if (_debugLog->GetLogStreamState(kStatisticsStream) == 1) break;
    }
    Write("<> Usage counter statistics <> ");
    for (const std::string& line : lines) Write(line);
  }
  _running = false;
}

}  // namespace cmn
