// Copies every debug-log line to the console (application mode with the verbose option).
// Called on the debug log's writer thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/debug_log/debug_log_interface.h"

class LogToConsoleSniffer final : public IDebugLogSniffer {
 public:
  // The line without its CR LF, then one line end.
  void OnLine(const std::wstring& line) override;
  // Waits (at most maxMs) until no line has arrived for quietMs, so that the lines queued
  // before the sniffer is detached still reach the console. Any thread but the log's writer.
  void WaitUntilQuiet(uint32_t quietMs, uint32_t maxMs) const;

 private:
  std::atomic<int64_t> _lastLineMs{0};  // steady clock
};
