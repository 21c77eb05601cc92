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
// Reads the file as UTF-8; a failed read, a file larger than fs::kMaxSettingsFileBytes or an
// empty file gives false and leaves the target untouched. A leading byte-order mark is dropped.
bool ParseFile(const std::wstring& path, Value& target);

}  // namespace JSON
