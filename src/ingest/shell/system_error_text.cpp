/*
 * Looks up the platform's message and cuts trailing line ends and blanks; a null message becomes
 * an empty text.
 */
#include "ingest/shell/system_error_text.h"

#include "platform/win32_error.h"

std::wstring SystemErrorText(uint32_t code) {
  const wchar_t* message = platform::SystemMessage(code);
  std::wstring text = message != nullptr ? message : L"";
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return text;
}
