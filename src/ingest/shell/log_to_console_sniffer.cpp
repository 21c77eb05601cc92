#include "ingest/shell/log_to_console_sniffer.h"

#include "foundation/utf8.h"
#include "ingest/shell/console_writer.h"

void LogToConsoleSniffer::OnLine(const std::wstring& line) {
  std::wstring_view text(line);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.remove_suffix(1);
  ConsoleWriteNarrow(WideToUtf8(text) + "\n");
}
