#pragma once
// Reading stored entries back into values: the entry form {"key", "type", "value"} as a JSON
// object or as UTF-8 text. Nothing is logged or thrown; a refused entry says why. Any thread.
// Writing is ValueBase::ToEntry and ValueBase::ToEntryText.

#include <memory>
#include <string>
#include <string_view>

#include "storage/value_base.h"

namespace JSON {
class Value;
}

namespace Storage {

// An entry read back: the value and its key, or, when the entry does not decode, why not.
struct DecodedEntry {
  std::unique_ptr<ValueBase> value;  // null when refused
  std::wstring key;                  // the member "key", empty when absent or not a string
  std::wstring refusal;              // empty when decoded
};

// A new value of the entry's registered "type", read from its "value". Refused when the type is
// absent, empty, not a string or not registered, or the value cannot be read as stored.
DecodedEntry DecodeEntry(const JSON::Value& entry);
// The same from UTF-8 text: the first complete JSON value of the text (up to its first NUL) is
// read; what follows it is ignored. Refused when the text holds no complete, valid value.
DecodedEntry DecodeEntryText(std::string_view utf8Text);

// The decoded value alone, null when refused; `key` (when asked for) as DecodeEntry gives it.
std::unique_ptr<ValueBase> ValueFromEntry(const JSON::Value& entry, std::wstring* key = nullptr);
std::unique_ptr<ValueBase> ValueFromEntryText(std::string_view utf8Text, std::wstring* key = nullptr);

}  // namespace Storage
