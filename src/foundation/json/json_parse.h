#pragma once
// One-call parsing of a whole JSON text into a Value. Each clears the target first (ParseFile
// only once the file is read) and returns false for text that is not one JSON value; the target
// is then unusable.

#include <string>
#include <string_view>

#include "foundation/json/json_value.h"

namespace JSON {

bool ParseText(std::wstring_view text, Value& target);
// The text is decoded with Utf8ToWide (invalid UTF-8 reads as '?' for every byte from 0x80).
bool ParseUtf8Text(std::string_view utf8, Value& target);
// The strict reading of a text that must mean exactly what it says (an operator's edit file):
// true when the whole text is one JSON value in valid UTF-8, with nothing but white space after
// it and no member name twice in one object. Otherwise false, the target emptied and `why` a
// short text for an operator, with the byte offset where the fault was found: "invalid UTF-8 at
// byte N" (encoded surrogates included), "a NUL byte at byte N", "text after the JSON value at
// byte N", "duplicate member name "X" at byte N", or the parser's error text followed by
// "at byte N" or "at the end of the text". A leading byte-order mark is skipped.
bool ParseUtf8Strict(std::string_view utf8, Value& target, std::wstring& why);
// Reads the file as UTF-8; a failed read, a file larger than fs::kMaxSettingsFileBytes or an
// empty file gives false and leaves the target untouched. A leading byte-order mark is dropped.
bool ParseFile(const std::wstring& path, Value& target);

}  // namespace JSON
