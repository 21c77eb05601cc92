// Copies every debug-log line to the console (application mode with the verbose option).
// Called on the debug log's writer thread.
#pragma once

#include <string>

#include "foundation/debug_log_interface.h"

class LogToConsoleSniffer final : public IDebugLogSniffer {
 public:
  // The line without its CR LF, then one line end.
  void OnLine(const std::wstring& line) override;
};
