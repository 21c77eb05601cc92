/*
 * Keeps log lines in memory so that a test can count them, search them or wait for them. The write
 * calls all end in Add, which drops lines above the logging level, stores the rest and wakes the
 * waiters. One mutex guards the lines, the enabled streams and the settings, so threads may write
 * while a test reads. The scoped type at the end makes such a log the environment's debug log for
 * its lifetime.
 */
#include "support/counting_debug_log.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/utf8.h"

size_t CountingDebugLog::Count() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _lines.size();
}

// Returns a copy, so the caller can walk it while other threads go on adding lines.
std::vector<CountingDebugLog::Line> CountingDebugLog::Lines() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _lines;
}

bool CountingDebugLog::HasLine(std::wstring_view text) const {
  std::lock_guard<std::mutex> lock(_mutex);
  for (const Line& line : _lines) {
    if (line.text == text) return true;
  }
  return false;
}

size_t CountingDebugLog::CountContaining(std::wstring_view part) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return CountContainingLocked(part);
}

// The caller holds _mutex. A line counts once however often it contains the part: "abab" adds 1
// for "ab". An empty part matches every line.
size_t CountingDebugLog::CountContainingLocked(std::wstring_view part) const {
  size_t count = 0;
  for (const Line& line : _lines) count += line.text.find(part) != std::wstring::npos ? 1 : 0;
  return count;
}

bool CountingDebugLog::WaitForContaining(std::wstring_view part, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(_mutex);
  // The predicate runs with _mutex held, so it must use the Locked form; CountContaining would
  // lock the same mutex again. Lines already stored count too, and a count of 0 returns true at
  // once.
  return _added.wait_for(lock, timeout, [&] { return CountContainingLocked(part) >= count; });
}

void CountingDebugLog::Clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _lines.clear();
}

bool CountingDebugLog::IsLogEnabled(const std::wstring& stream_id) {
  std::lock_guard<std::mutex> lock(_mutex);
  return _streamsOn.count(stream_id) != 0;
}

bool CountingDebugLog::SetLogStreamState(const std::wstring& stream_id, bool on) {
  std::lock_guard<std::mutex> lock(_mutex);
  const bool previous = _streamsOn.count(stream_id) != 0;
  if (on) {
    _streamsOn.insert(stream_id);
  } else {
    _streamsOn.erase(stream_id);
  }
  return previous;
}

int CountingDebugLog::SetLoggingLevel(int level) {
  std::lock_guard<std::mutex> lock(_mutex);
  const int previous = _level;
  _level = level;
  return previous;
}

int CountingDebugLog::GetLoggingLevel() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _level;
}

int CountingDebugLog::SetEntriesPerMinute(int entries) {
  std::lock_guard<std::mutex> lock(_mutex);
  const int previous = _entriesPerMinute;
  _entriesPerMinute = entries;
  return previous;
}

int CountingDebugLog::GetEntriesPerMinute() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _entriesPerMinute;
}

void CountingDebugLog::Add(std::wstring text, int level) {
  std::lock_guard<std::mutex> lock(_mutex);
  // With _level at 2, a line of level 2 is kept and one of level 3 is dropped.
  if (level <= _level) {
    _lines.push_back({std::move(text), level});
    _added.notify_all();
  }
}

void CountingDebugLog::Write(std::wstring&& text, int level) { Add(std::move(text), level); }

void CountingDebugLog::Write(std::wstring_view text, int level) { Add(std::wstring(text), level); }

void CountingDebugLog::Write(std::string_view utf8Text, int level) { Add(Utf8ToWide(utf8Text), level); }

void CountingDebugLog::WriteStream(const wchar_t* id, const wchar_t* subId, const wchar_t* message) {
  // Level -1 passes the check in Add at any logging level from -1 up. The stream's on/off state is
  // not consulted here.
  Add(std::wstring(L"ID=") + id + L" SUB_ID=" + subId + L" MSG=" + message, -1);
}

void CountingDebugLog::WriteAlways(std::wstring&& text) { Add(std::move(text), -1); }

void CountingDebugLog::WriteAlways(std::wstring_view text) { Add(std::wstring(text), -1); }

void CountingDebugLog::WriteAlways(std::string_view utf8Text) { Add(Utf8ToWide(utf8Text), -1); }

void CountingDebugLog::WriteDirect(const char* text, size_t length) {
  Add(Utf8ToWide(std::string_view(text, length)), -1);
}

void CountingDebugLog::WriteDirect(const char* text) { Add(Utf8ToWide(text), -1); }

ScopedCountingDebugLog::ScopedCountingDebugLog() : _log(std::make_shared<CountingDebugLog>()) {
  std::shared_ptr<IDebugLog> log = _log;
  // The provider captures its own shared pointer, so the log lives as long as either holder does.
  SetEnvironmentDebugLogProvider([log] { return log; });
}

ScopedCountingDebugLog::~ScopedCountingDebugLog() { SetEnvironmentDebugLogProvider(nullptr); }
