/*
 * Feeds text to the parser without calling Reset, so successive calls can continue one value.
 */
#include "foundation/json/generic_char_parser.h"

#include <exception>

namespace Parse {

bool IGenericCharParser::ParseText(std::wstring_view text, bool feedEnd) {
  try {
    for (const wchar_t c : text) {
      if (c == L'\0') break;
      if (!PutChar(static_cast<uint32_t>(c))) return false;
      if (IsComplete()) return true;
    }
    // More pieces may follow, so a still incomplete value is no failure.
    if (!feedEnd) return true;
    return Finish() && IsComplete();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace Parse
