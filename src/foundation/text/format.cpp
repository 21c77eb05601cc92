#include "foundation/text/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "foundation/debug_log/debug_log_interface.h"

namespace {

// Most texts fit here, so the result is the only allocation.
constexpr size_t kStackChars = 512;

// Formats a text too long for the stack buffer into a growing memory stream. Unlike a fixed
// buffer this tells a long text apart from a failed conversion.
std::wstring FormatLong(const wchar_t* format, va_list args) {
  wchar_t* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_wmemstream(&buffer, &size);
  if (stream == nullptr) {
    return {};
  }
  const int written = vfwprintf(stream, format, args);
  const bool closed = std::fclose(stream) == 0;
  std::wstring result;
  if (written > 0 && closed && buffer != nullptr) {
    result.assign(buffer, size);
  }
  std::free(buffer);
  return result;
}

}  // namespace

std::wstring FormatWStringC(const wchar_t* format, ...) {
  if (format == nullptr) {
    return {};
  }
  wchar_t stackBuffer[kStackChars];
  va_list args;
  va_start(args, format);
  va_list retry;
  va_copy(retry, args);
  const int written = std::vswprintf(stackBuffer, kStackChars, format, args);
  va_end(args);
  std::wstring result;
  if (written >= 0) {
    result.assign(stackBuffer, static_cast<size_t>(written));
  } else {
    // Too long for the buffer, or a conversion failed: the stream decides which.
    result = FormatLong(format, retry);
  }
  va_end(retry);
  return result;
}

bool LogTakes(const std::shared_ptr<IDebugLog>& log, int level) { return log && level <= log->GetLoggingLevel(); }

void LogWrite(const std::shared_ptr<IDebugLog>& log, unsigned level, std::wstring text) {
  if (log) {
    log->Write(std::move(text), static_cast<int>(level));
  }
}

void LogWriteCStr(const std::shared_ptr<IDebugLog>& log, unsigned level, const wchar_t* text) {
  if (log && text != nullptr) {
    log->Write(std::wstring(text), static_cast<int>(level));
  }
}
