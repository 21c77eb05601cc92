#pragma once
// A debug log for tests: keeps every written line in memory (level -1 for WriteAlways).
// ScopedCountingDebugLog installs one as the process debug log for the length of a test.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/debug_log/debug_log_interface.h"

class CountingDebugLog : public IDebugLog {
 public:
  struct Line {
    std::wstring text;
    int level = 0;
  };

  using IDebugLog::Write;
  using IDebugLog::WriteAlways;

  size_t Count() const;
  std::vector<Line> Lines() const;
  // Whether a line reads exactly `text`.
  bool HasLine(std::wstring_view text) const;
  // How many lines contain `part`.
  size_t CountContaining(std::wstring_view part) const;
  bool HasLineContaining(std::wstring_view part) const { return CountContaining(part) > 0; }
  // Waits in real time, at most `timeout`, until `count` lines contain `part`.
  bool WaitForContaining(std::wstring_view part, size_t count, std::chrono::milliseconds timeout) const;
  void Clear();

  int SetLoggingLevel(int level) override;
  int GetLoggingLevel() const override;
  int SetEntriesPerMinute(int entries) override;
  int GetEntriesPerMinute() const override;
  int GetMaxDaysKeepAlive() const override { return 0; }
  // Log streams: off until switched on.
  bool IsLogEnabled(const std::wstring& stream_id) override;
  bool SetLogStreamState(const std::wstring& stream_id, bool on) override;
  std::wstring GetSettingsFilePath() const override { return {}; }

  void Write(std::wstring&& text, int level) override;
  void Write(std::wstring_view text, int level) override;
  void Write(std::string_view utf8Text, int level) override;
  void WriteStream(const wchar_t* id, const wchar_t* subId, const wchar_t* message) override;
  void WriteAlways(std::wstring&& text) override;
  void WriteAlways(std::wstring_view text) override;
  void WriteAlways(std::string_view utf8Text) override;

  void WriteDebugOutput(const std::string&) override {}
  void WriteDebugOutput(const char*) override {}
  void WriteDebugOutput(const char8_t*) override {}
  void WriteDebugOutput(const std::wstring&) override {}
  void WriteDebugOutput(const wchar_t*, size_t) override {}
  void WriteDebugOutput(const wchar_t*) override {}
  void WriteDirect(const char* text, size_t length) override;
  void WriteDirect(const char* text) override;

  void SetSniffer(IDebugLogSniffer*) override {}
  IDebugLogSniffer* GetSniffer() override { return nullptr; }
  uint64_t AddEntrySniffer(IDebugLogEntrySniffer*) override { return 0; }
  IDebugLogEntrySniffer* GetEntrySniffer(uint64_t) override { return nullptr; }
  void RemoveEntrySniffer(uint64_t) override {}

 private:
  void Add(std::wstring text, int level);

  size_t CountContainingLocked(std::wstring_view part) const;

  mutable std::mutex _mutex;
  mutable std::condition_variable _added;
  std::vector<Line> _lines;
  std::set<std::wstring> _streamsOn;
  int _level = 3;
  int _entriesPerMinute = 0;
};

// Makes a CountingDebugLog the process debug log until the scope ends.
class ScopedCountingDebugLog {
 public:
  ScopedCountingDebugLog();
  ~ScopedCountingDebugLog();
  ScopedCountingDebugLog(const ScopedCountingDebugLog&) = delete;
  ScopedCountingDebugLog& operator=(const ScopedCountingDebugLog&) = delete;

  CountingDebugLog& Log() { return *_log; }
  const std::shared_ptr<CountingDebugLog>& Shared() const { return _log; }

 private:
  std::shared_ptr<CountingDebugLog> _log;
};
