#pragma once
// Conversions between UTF-8 (files, wire, library borders) and wide text (one wchar_t per
// code point). Free functions without shared state.

#include <cstdint>
#include <string>
#include <string_view>

// Decodes UTF-8. A three-byte encoded surrogate gives one unit. When the text is not valid
// UTF-8 (bad lead or continuation byte, truncated or overlong sequence, value above U+10FFFF),
// the whole text is converted byte by byte instead: ASCII stays, every byte >= 0x80 becomes '?'.
std::wstring Utf8ToWide(std::string_view text);
// The same into the caller's storage, which has room for as many units as the text has bytes;
// the units written. Allocates nothing.
size_t Utf8ToWideInto(std::string_view text, wchar_t* out) noexcept;

// The two halves of Utf8ToWide, for a text decoded piece by piece (pieces cut before a lead
// byte, see Utf8PieceEnd): when every piece decodes strictly, the pieces together equal
// Utf8ToWide of the whole; when one fails, the whole text is to be decoded as broken.
// Replaces out's content with the strictly decoded text; false when it is not valid UTF-8.
bool DecodeValidUtf8(std::string_view text, std::wstring& out);
// Replaces out's content with what Utf8ToWide makes of a text that is not valid UTF-8.
void DecodeBrokenUtf8(std::string_view text, std::wstring& out);
// Where a piece of at most `limit` bytes from the start of `text` ends: at `limit` moved back
// before the lead byte of a sequence it would split (at most three bytes back), or the text's end.
size_t Utf8PieceEnd(std::string_view text, size_t limit) noexcept;

// Encodes as UTF-8 (a surrogate unit as its own three bytes); empty when a unit lies above
// U+10FFFF.
std::string WideToUtf8(std::wstring_view text);

// Appends the UTF-8 of the text as WideToUtf8 encodes it; appends nothing and returns false when
// a unit lies above U+10FFFF.
bool AppendWideAsUtf8(std::string& out, std::wstring_view text);

// Writes the UTF-8 bytes of one code unit at p and returns their end; null (and nothing written)
// above U+10FFFF. Room for four bytes.
inline char* PutUtf8Unit(char* p, uint32_t unit) noexcept {
  if (unit < 0x80) {
    *p++ = static_cast<char>(unit);
  } else if (unit < 0x800) {
    *p++ = static_cast<char>(0xC0 | (unit >> 6));
    *p++ = static_cast<char>(0x80 | (unit & 0x3F));
  } else if (unit < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (unit >> 12));
    *p++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (unit & 0x3F));
  } else if (unit <= 0x10FFFF) {
    *p++ = static_cast<char>(0xF0 | (unit >> 18));
    *p++ = static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    return nullptr;
  }
  return p;
}

// The UTF-16 code units of the text, for hashing and ordering by UTF-16 units. Units above
// U+FFFF become surrogate pairs; units above U+10FFFF become U+FFFD.
std::u16string WideToUtf16(std::wstring_view text);
