#pragma once
// printf-style formatting into wide strings (glibc conventions: %ls wide text, %s UTF-8 text
// under the process locale, %d/%u/%x 32-bit, %lld/%llu/%llX 64-bit, %zu sizes) and one-line
// writers to a debug log.

#include <memory>
#include <string>
#include <type_traits>

class IDebugLog;

// Formats with a C variadic argument list; empty when formatting fails.
std::wstring FormatWStringC(const wchar_t* format, ...);

// The formatted text, of any length; an empty string when formatting fails (never a part).
// Arguments are passed on as C variadic arguments, so only scalars and pointers are allowed.
template <typename... Args>
std::wstring FormatWString(const wchar_t* format, Args... args) {
  static_assert(((std::is_arithmetic_v<Args> || std::is_pointer_v<Args> || std::is_enum_v<Args> ||
                  std::is_null_pointer_v<Args>) && ...),
                "FormatWString takes scalars and pointers; pass wide strings with .c_str()");
  return FormatWStringC(format, args...);
}

template <typename... Args>
std::wstring FormatWString(const std::wstring& format, Args... args) {
  return FormatWString(format.c_str(), args...);
}

// The log is set and keeps lines of `level`: test it before building a line that costs.
bool LogTakes(const std::shared_ptr<IDebugLog>& log, int level);
// Writes the text at the level when the log is set; nothing otherwise.
void LogWrite(const std::shared_ptr<IDebugLog>& log, unsigned level, std::wstring text);
void LogWriteCStr(const std::shared_ptr<IDebugLog>& log, unsigned level, const wchar_t* text);
