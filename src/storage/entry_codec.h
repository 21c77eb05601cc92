#pragma once
// Reading stored entries back into values: the entry form {"key", "type", "value"} as a JSON
// object or as UTF-8 text. Failures give null; nothing is logged or thrown. Any thread.
// Writing is ValueBase::ToEntry and ValueBase::ToEntryText.

#include <memory>
#include <string>
#include <string_view>

#include "storage/value_base.h"

namespace JSON {
class Value;
}

namespace Storage {

// A new value of the entry's registered "type", read from its "value"; null when the type is
// absent, empty, not a string or not registered, or the value cannot be read as stored. The
// key (when asked for) is the member "key", empty when absent or not a string.
std::unique_ptr<ValueBase> ValueFromEntry(const JSON::Value& entry, std::wstring* key = nullptr);
// The same from UTF-8 text: the first complete JSON value of the text (up to its first NUL) is
// read; what follows it is ignored. Null when the text holds no complete, valid value.
std::unique_ptr<ValueBase> ValueFromEntryText(std::string_view utf8Text, std::wstring* key = nullptr);
// The "type" named by an entry text that parses, when no such type is registered; empty
// otherwise. Tells an operator why a well-formed record could not be read.
std::wstring UnregisteredEntryType(std::string_view utf8Text);

}  // namespace Storage
