#pragma once
// Conversions between UTF-8 (files, wire, library borders) and wide text (one wchar_t per
// code point). Free functions without shared state.

#include <string>
#include <string_view>

// Decodes UTF-8. A three-byte encoded surrogate gives one unit. When the text is not valid
// UTF-8 (bad lead or continuation byte, truncated or overlong sequence, value above U+10FFFF),
// the whole text is converted byte by byte instead: ASCII stays, every byte >= 0x80 becomes '?'.
std::wstring Utf8ToWide(std::string_view text);

// Encodes as UTF-8 (a surrogate unit as its own three bytes); empty when a unit lies above
// U+10FFFF.
std::string WideToUtf8(std::wstring_view text);

// The UTF-16 code units of the text, for hashing and ordering by UTF-16 units. Units above
// U+FFFF become surrogate pairs; units above U+10FFFF become U+FFFD.
std::u16string WideToUtf16(std::wstring_view text);
