#pragma once
// The diagnostic text log as its callers see it: leveled lines, per-component stream switches,
// a direct crash-safe write path and line sniffers. The implementation is CDebugLog.
// Every operation may be called from any thread unless its comment says otherwise.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// One queued line: when it was handed over, by whom, its text and its level.
struct LogEntry {
  int64_t time = 0;        // 100 ns ticks since 1970-01-01 00:00:00 UTC
  uint32_t thread_id = 0;  // the caller's thread id
  std::wstring text;
  int32_t level = 0;       // -1 for WriteAlways; never printed
};

// Receives every formatted line (prefixes and CR LF included) on the log's writer thread.
// The log does not own it; the owner clears it from the log before destroying it.
class IDebugLogSniffer {
public:
  virtual ~IDebugLogSniffer() = default;
  virtual void OnLine(const std::wstring& line) = 0;
};

// Receives every entry before it is written, on the log's writer thread. Not owned by the log.
class IDebugLogEntrySniffer {
public:
  virtual ~IDebugLogEntrySniffer() = default;
  virtual void OnEntry(const LogEntry& entry) = 0;
};

class IDebugLog {
public:
  // One entry of the log-stream table: a component's stream id and whether it logs.
  struct LogStatesData {
    std::wstring stream_id;
    bool state = false;
  };

  IDebugLog() : LineSeparator(L"\r\n") {}
  IDebugLog(const IDebugLog&) = delete;
  IDebugLog& operator=(const IDebugLog&) = delete;
  virtual ~IDebugLog() = default;

  // Level threshold: Write at level L is kept when L <= the threshold. Returns the previous one.
  virtual int SetLoggingLevel(int level) = 0;
  virtual int GetLoggingLevel() const = 0;
  // Per-minute entry limit (0 = none); a non-zero value restarts the count. Returns the previous one.
  virtual int SetEntriesPerMinute(int entries) = 0;
  virtual int GetEntriesPerMinute() const = 0;
  virtual int GetMaxDaysKeepAlive() const = 0;

  // True when the stream is in the table and on. The first query of an id writes one report line.
  virtual bool IsLogEnabled(const std::wstring& stream_id) {
    (void)stream_id;
    return false;
  }
  // 0 = not in the table, 1 = off, 2 = on. Shares the one-time report with IsLogEnabled.
  virtual int GetLogStreamState(const std::wstring& stream_id) {
    (void)stream_id;
    return 0;
  }
  // Calls fn for every stream id queried so far, in ascending order.
  virtual void ForEachLogState(const std::function<void(const std::wstring&)>& fn) { (void)fn; }
  // Sets a stream's state (adding it when absent); returns the previous state, false for a new id.
  virtual bool SetLogStreamState(const std::wstring& stream_id, bool on) {
    (void)stream_id;
    (void)on;
    return false;
  }
  virtual bool GetStackDumpInDebug() const { return false; }
  virtual std::wstring GetSettingsFilePath() const = 0;
  // The folder the log files go to; empty for a log that writes no files.
  virtual std::wstring GetLogFolder() const { return {}; }
  // Why the log's settings file could not be used, the line the log wrote at its start (the
  // program's shell puts it on the console too); empty when the file was used or written anew.
  virtual std::wstring GetSettingsFileNotice() const { return {}; }

  // Queue a line when level <= the threshold. The owned form takes the string by move; the UTF-8
  // form converts only after the level test.
  virtual void Write(std::wstring&& text, int level) = 0;
  virtual void Write(std::wstring_view text, int level) = 0;
  virtual void Write(std::string_view utf8_text, int level) = 0;
  // Writes "ID=<id> SUB_ID=<sub_id> MSG=<message>" through WriteAlways.
  virtual void WriteStream(const wchar_t* id, const wchar_t* sub_id, const wchar_t* message) = 0;
  // Queue a line whatever the threshold (level -1).
  virtual void WriteAlways(std::wstring&& text) = 0;
  virtual void WriteAlways(std::wstring_view text) = 0;
  virtual void WriteAlways(std::string_view utf8_text) = 0;

  // Debugger output; the file log discards it.
  virtual void WriteDebugOutput(const std::string& utf8_text) = 0;
  virtual void WriteDebugOutput(const char* utf8_text) = 0;
  virtual void WriteDebugOutput(const char8_t* utf8_text) = 0;
  virtual void WriteDebugOutput(const std::wstring& text) = 0;
  virtual void WriteDebugOutput(const wchar_t* text, size_t length) = 0;
  virtual void WriteDebugOutput(const wchar_t* text) = 0;

  // Formats and writes one line straight into the open file: no lock, queue, filter or sniffer.
  // For the crash path; the text's bytes are written as they are.
  virtual void WriteDirect(const char* text, size_t length) = 0;
  virtual void WriteDirect(const char* text) = 0;

  virtual void SetSniffer(IDebugLogSniffer* sniffer) = 0;
  virtual IDebugLogSniffer* GetSniffer() = 0;
  // Returns the sniffer's id; ids count up from 0 and are never reused.
  virtual uint64_t AddEntrySniffer(IDebugLogEntrySniffer* sniffer) = 0;
  virtual IDebugLogEntrySniffer* GetEntrySniffer(uint64_t id) = 0;
  virtual void RemoveEntrySniffer(uint64_t id) = 0;

  // Adds a function that runs at the end of every new file's header.
  virtual void AddHeaderWriter(std::function<void()> writer) { (void)writer; }
  // Asks the writer thread to start a new file; returns the name of the file about to be closed.
  virtual std::wstring StartNewSegment() { return {}; }
  // The current file's name; empty while no file is open.
  virtual std::wstring GetCurrentFileName() { return {}; }

  // Literals would otherwise be ambiguous between the owned and the view forms.
  void Write(const wchar_t* text, int level) { Write(std::wstring_view(text), level); }
  void Write(const char* utf8_text, int level) { Write(std::string_view(utf8_text), level); }
  void Write(const std::wstring& text, int level) { Write(std::wstring_view(text), level); }
  void WriteAlways(const wchar_t* text) { WriteAlways(std::wstring_view(text)); }
  void WriteAlways(const char* utf8_text) { WriteAlways(std::string_view(utf8_text)); }
  void WriteAlways(const std::wstring& text) { WriteAlways(std::wstring_view(text)); }

  // Put between the lines of a multi-line message so that continuation lines line up.
  std::wstring LineSeparator;
};
