#include "foundation/errors/system_error.h"

#include "platform/win32_error.h"

std::wstring FormatSystemError(uint32_t code) {
  const wchar_t* message = platform::SystemMessage(code);
  if (message == nullptr) {
    return {};
  }
  std::wstring text(message);
  for (wchar_t& c : text) {
    if (static_cast<uint32_t>(c) < 32) {
      c = L' ';
    }
  }
  return text;
}

uint32_t GetLastSystemError() noexcept { return platform::GetLastError(); }
