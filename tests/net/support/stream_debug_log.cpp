/*
 * Adds a table of stream switches to the in-memory log, and installs such a log as the process
 * debug log for the life of a scoped object. Line searches are passed on to the base class.
 */
#include "support/stream_debug_log.h"

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/utf8.h"

namespace net_test {

void StreamDebugLog::SetStream(const std::wstring& id, bool on) {
  std::lock_guard<std::mutex> lock(_streamMutex);
  _streams[id] = on;
}

int StreamDebugLog::GetLogStreamState(const std::wstring& id) {
  std::lock_guard<std::mutex> lock(_streamMutex);
  const auto found = _streams.find(id);
  if (found == _streams.end()) return 0;
  // An id missing from the table gives 0, one switched off gives 1 and one switched on gives 2.
  return found->second ? 2 : 1;
}

size_t StreamDebugLog::CountLines(const std::wstring& text) const { return CountContaining(text); }

bool StreamDebugLog::WaitForLines(const std::wstring& text, size_t count, std::chrono::milliseconds timeout) const {
  return WaitForContaining(text, count, timeout);
}

std::string StreamDebugLog::Dump() const {
  std::string text;
  for (const Line& line : Lines()) text += WideToUtf8(line.text) + "\n";
  return text;
}

ScopedStreamDebugLog::ScopedStreamDebugLog() : _log(std::make_shared<StreamDebugLog>()) {
  std::shared_ptr<IDebugLog> log = _log;
  // The provider holds its own shared pointer, so the log outlives the scoped object if the
  // provider is still referenced.
  SetEnvironmentDebugLogProvider([log] { return log; });
}

ScopedStreamDebugLog::~ScopedStreamDebugLog() { SetEnvironmentDebugLogProvider(nullptr); }

}  // namespace net_test
