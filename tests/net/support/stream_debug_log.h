#pragma once
// The in-memory test log with log-stream switches and line searches, installed as the process
// debug log for a test's length. Its level starts at 4, so a loop made while a "NetManager"
// stream is on logs verbosely.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "support/counting_debug_log.h"

namespace net_test {

class StreamDebugLog : public CountingDebugLog {
 public:
  StreamDebugLog() { SetLoggingLevel(4); }

  // Puts a stream in the table, on or off.
  void SetStream(const std::wstring& id, bool on);
  bool IsLogEnabled(const std::wstring& id) override { return GetLogStreamState(id) == 2; }
  int GetLogStreamState(const std::wstring& id) override;

  // Lines that contain `text`.
  size_t CountLines(const std::wstring& text) const;
  bool HasLine(const std::wstring& text) const { return CountLines(text) != 0; }
  // Waits until at least `count` lines contain `text`; false after the timeout.
  bool WaitForLines(const std::wstring& text, size_t count, std::chrono::milliseconds timeout) const;
  bool WaitForLine(const std::wstring& text, std::chrono::milliseconds timeout) const {
    return WaitForLines(text, 1, timeout);
  }
  // Every line, joined by new lines, for failure messages.
  std::string Dump() const;

 private:
  mutable std::mutex _streamMutex;
  std::map<std::wstring, bool> _streams;
};

class ScopedStreamDebugLog {
 public:
  ScopedStreamDebugLog();
  ~ScopedStreamDebugLog();
  ScopedStreamDebugLog(const ScopedStreamDebugLog&) = delete;
  ScopedStreamDebugLog& operator=(const ScopedStreamDebugLog&) = delete;

  StreamDebugLog& Log() const { return *_log; }

 private:
  std::shared_ptr<StreamDebugLog> _log;
};

}  // namespace net_test
