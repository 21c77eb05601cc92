#pragma once
// The lines of threads that allocate nothing (device clocks, socket loops, audio callbacks):
// formatted only when the log keeps their level, into fixed storage on the stack, and queued as
// they stand.

#include <cstddef>
#include <memory>
#include <type_traits>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"

// Room for the UTF-8 of the longest formatted text (FixedText::kFormatUnits characters).
inline constexpr size_t kFixedLogLineBytes = 1024;

// printf-style wide formatting, as FormatWString, without a heap: a longer text is cut.
template <typename... Args>
void LogFixedLine(const std::shared_ptr<IDebugLog>& log, int level, const wchar_t* format, Args... args) {
  static_assert(((std::is_arithmetic_v<Args> || std::is_pointer_v<Args> || std::is_enum_v<Args> ||
                  std::is_null_pointer_v<Args>) && ...),
                "LogFixedLine takes scalars and pointers; pass wide strings with .c_str()");
  if (!LogTakes(log, level)) return;
  char buffer[kFixedLogLineBytes];
  FixedText line(buffer, sizeof buffer);
  line.AppendFormat(format, args...);
  log->Write(line.View(), level);
}
