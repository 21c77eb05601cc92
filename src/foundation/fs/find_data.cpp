/*
 * Turns a wide directory record into its UTF-8 form, leaving the name empty when the conversion
 * throws.
 */
#include "foundation/fs/find_data.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "foundation/text/utf8.h"

namespace fs {

void FillFindDataA(const FindDataW& source, FindDataA& target) noexcept {
  target.description = source.description;
  std::string utf8;
  try {
    utf8 = WideToUtf8(std::wstring_view(source.name, wcsnlen(source.name, kFindNameCapacity)));
  } catch (...) {
    utf8.clear();
  }
  size_t length = utf8.size();
  if (length > kFindNameCapacity - 1) {
    // Cut before a continuation byte would split a character.
    length = kFindNameCapacity - 1;
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
  }
  // If byte 511 continues a two-byte character, length drops to 510 and its lead byte goes too.
  std::memcpy(target.name, utf8.data(), length);
  target.name[length] = '\0';
}

}  // namespace fs
