/*
 * Forwards log lines to the console and stamps the time of each, which lets another thread wait
 * for the flow to stop.
 */
#include "ingest/shell/log_to_console_sniffer.h"

#include <algorithm>
#include <chrono>

#include "foundation/text/utf8.h"
#include "foundation/time/sleep.h"
#include "ingest/shell/console_writer.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void LogToConsoleSniffer::OnLine(const std::wstring& line) {
  std::wstring_view text(line);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
  ConsoleWriteNarrow(WideToUtf8(text) + "\n");
  _lastLineMs.store(NowMs());
}

void LogToConsoleSniffer::WaitUntilQuiet(uint32_t quietMs, uint32_t maxMs) const {
  const int64_t start = NowMs();
  int64_t now = start;
  // Quiet is counted from the later of the start and the last line: with 50 and 1000, no line
  // means a return after about 50 ms, a line at 30 ms moves that to about 80.
  while (now - start < maxMs && now - std::max(_lastLineMs.load(), start) < quietMs) {
    SleepMs(5);
    now = NowMs();
  }
}
