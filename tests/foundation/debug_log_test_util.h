#pragma once
// Helpers of the debug log tests: the shared temporary folder, whole-file reading, listing and a line
// sniffer that keeps what it sees.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/debug_log/debug_log_settings.h"
#include "foundation/text/utf8.h"
#include "support/temp_folder.h"

namespace debug_log_test {

using test_support::TempFolder;

// Settings of a log named `name` in `folder` whose lines are the texts alone (no time, no thread
// id) and which no budget, byte limit or age limit cuts.
inline DebugLogSettings PlainSettings(const std::wstring& folder, const std::wstring& name) {
  DebugLogSettings settings;
  settings.logFolder = folder;
  settings.logName = name;
  settings.TimeLogging = false;
  settings.ThreadIdLogging = false;
  settings.EntriesPerMinute = 0;
  settings.TotalBytesLimit = 0;
  settings.MaxDaysKeepAlive = 0;
  return settings;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// File names (not paths) in the folder, sorted.
inline std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Splits at CR LF; the text after the last CR LF (normally empty) is dropped.
inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// "YYYY/MM/DD HH:MM:SS.mmm" (or, for file names, "YYYY-MM-DD HH_MM_SS.mmm") of an instant,
// written independently of the log's own writer.
inline std::string LogStampText(int64_t ticks, bool fileName = false) {
  const time_t seconds = static_cast<time_t>(ticks / 10000000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char text[64];
  snprintf(text, sizeof text, fileName ? "%04d-%02d-%02d %02d_%02d_%02d.%03d" : "%04d/%02d/%02d %02d:%02d:%02d.%03d",
           tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
           static_cast<int>((ticks / 10000) % 1000));
  return text;
}

// Keeps every line it is handed; lets a test wait for a number of lines.
class LineCollector : public IDebugLogSniffer {
 public:
  void OnLine(const std::wstring& line) override {
    std::lock_guard<std::mutex> guard(_lock);
    _lines.push_back(line);
    _changed.notify_all();
  }
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(_lock);
    return _changed.wait_for(lock, timeout, [&] { return _lines.size() >= count; });
  }
  std::vector<std::wstring> Lines() {
    std::lock_guard<std::mutex> guard(_lock);
    return _lines;
  }

 private:
  std::mutex _lock;
  std::condition_variable _changed;
  std::vector<std::wstring> _lines;
};

}  // namespace debug_log_test
