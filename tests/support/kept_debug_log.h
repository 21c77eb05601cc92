#pragma once
// The process debug log as the program runs it (a real log with its line budget of 10 000 lines
// a minute, nothing written to disk), installed for a test's length, keeping the text of every
// line it lets through, so that a test sees which lines a flood left the rest of the program. A line
// that the repeat reporter wrote (a kept line again, with only the count left out after it) is
// told apart by its thread, so that a limited line's occurrences can be added up exactly.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/debug_log/c_debug_log.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/debug_log/debug_log_settings.h"
#include "support/wait_for.h"

namespace test_support {

// A line the log let through; `countOnly` for the repeat reporter's line, which stands for the
// occurrences it counts and not for one of its own.
struct KeptLine {
  std::wstring text;
  bool countOnly = false;
};

class KeptDebugLog : public IDebugLogEntrySniffer {
 public:
  explicit KeptDebugLog(const wchar_t* name) {
    DebugLogSettings settings;
    settings.logFolder = GetTempFolderPath();
    settings.logName = name;
    settings.WriteToDisk = false;
    _log = CDebugLog::CreateWithSettings(settings, nullptr);
    _sniffer = _log->AddEntrySniffer(this);
    std::shared_ptr<IDebugLog> log = _log;
    SetEnvironmentDebugLogProvider([log] { return log; });
  }
  // Puts back the log that was in force before.
  ~KeptDebugLog() override {
    if (_previous) {
      std::shared_ptr<IDebugLog> previous = _previous;
      SetEnvironmentDebugLogProvider([previous] { return previous; });
    } else {
      SetEnvironmentDebugLogProvider(nullptr);
    }
    _log->RemoveEntrySniffer(_sniffer);
  }
  KeptDebugLog(const KeptDebugLog&) = delete;
  KeptDebugLog& operator=(const KeptDebugLog&) = delete;

  void OnEntry(const LogEntry& entry) override {
    std::lock_guard<std::mutex> lock(_mutex);
    // The reporter runs for the rest of the process, so its id is never another thread's; any
    // other id may be, once its thread has ended.
    bool reporter = _reporterThreads.count(entry.thread_id) != 0;
    if (!reporter) {
      std::ifstream comm("/proc/self/task/" + std::to_string(entry.thread_id) + "/comm");
      std::string name;
      std::getline(comm, name);
      reporter = name == "RepeatReporter";
      if (reporter) _reporterThreads.insert(entry.thread_id);
    }
    _lines.push_back({entry.text, reporter});
  }
  // The lines let through so far that contain `part`.
  std::vector<std::wstring> Containing(std::wstring_view part) const {
    std::vector<std::wstring> found;
    for (KeptLine& line : KeptContaining(part)) found.push_back(std::move(line.text));
    return found;
  }
  std::vector<KeptLine> KeptContaining(std::wstring_view part) const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<KeptLine> found;
    for (const KeptLine& line : _lines) {
      if (line.text.find(part) != std::wstring::npos) found.push_back(line);
    }
    return found;
  }
  // Waits in real time, at most `timeout`, for a line containing `part` (the writer thread hands
  // lines over a little after they are written).
  bool WaitForLine(std::wstring_view part, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return !Containing(part).empty(); }, timeout);
  }
  // Waits in real time, at most `timeout`, until the lines containing `part`, after the first
  // `skip` of them, account for `occurrences` of a limited line (see AccountedFor); gives those
  // lines, which account for fewer when the time ran out.
  std::vector<KeptLine> WaitForLinesAccountingFor(std::wstring_view part, uint64_t occurrences,
                                                  std::chrono::milliseconds timeout, size_t skip = 0) const;

 private:
  mutable std::mutex _mutex;
  std::vector<KeptLine> _lines;
  std::set<uint32_t> _reporterThreads;  // the repeat reporter's thread id, once seen
  const std::shared_ptr<IDebugLog> _previous = GetEnvironmentDebugLog();
  std::shared_ptr<CDebugLog> _log;
  uint64_t _sniffer = 0;
};

// The count a limited line carries, "(N more left out)"; 0 when none.
inline uint64_t LeftOutOf(const std::wstring& line) {
  const size_t open = line.rfind(L" (");
  if (open == std::wstring::npos || line.find(L" more left out)", open) == std::wstring::npos) return 0;
  return std::stoull(line.substr(open + 2));
}

// The occurrences that lines of a limited kind stand for: each line its own, and the count it says
// it left out; the reporter's line only its count.
inline uint64_t AccountedFor(const std::vector<KeptLine>& lines) {
  uint64_t occurrences = 0;
  for (const KeptLine& line : lines) occurrences += (line.countOnly ? 0 : 1) + LeftOutOf(line.text);
  return occurrences;
}

inline std::vector<KeptLine> KeptDebugLog::WaitForLinesAccountingFor(std::wstring_view part, uint64_t occurrences,
                                                                     std::chrono::milliseconds timeout,
                                                                     size_t skip) const {
  std::vector<KeptLine> lines;
  WaitFor(
      [&] {
        lines = KeptContaining(part);
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(skip, lines.size())));
        return AccountedFor(lines) >= occurrences;
      },
      timeout);
  return lines;
}

}  // namespace test_support
