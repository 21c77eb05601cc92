/*
 * Turns the platform layer's message for an error code into text in two ways: an allocated string
 * with its control characters blanked, and a trimmed view of the static message, which
 * AppendSystemMessage copies into fixed storage.
 */
#include "foundation/errors/system_error.h"

#include <string_view>

#include "foundation/crash/fixed_text.h"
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

std::wstring_view SystemMessageText(uint32_t code) noexcept {
  const wchar_t* message = platform::SystemMessage(code);
  if (message == nullptr) return {};
  std::wstring_view text(message);
  while (!text.empty() && static_cast<uint32_t>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

void AppendSystemMessage(FixedText& out, uint32_t code) noexcept {
  for (const wchar_t unit : SystemMessageText(code)) {
    // Trimming touched the end alone, so a line break inside the message is blanked here, one
    // character at a time and without a temporary string.
    const wchar_t shown = static_cast<uint32_t>(unit) < 32 ? L' ' : unit;
    out.Append(std::wstring_view(&shown, 1));
  }
}

uint32_t GetLastSystemError() noexcept { return platform::GetLastError(); }
