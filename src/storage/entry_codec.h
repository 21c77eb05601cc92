#pragma once
// Reading stored entries back into values: the entry form {"key", "type", "value"} as a JSON
// object or as UTF-8 text. Nothing is logged or thrown; a refused entry says why. Any thread.
// Writing is ValueBase::ToEntry and ValueBase::ToEntryText.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // DecodeEditText only: the top-level members the record writes that the entry's "value"
  // left out, so that they took their defaults; in the order of the record's JSON form.
  std::vector<std::wstring> defaulted;
};

// A new value of the entry's registered "type", read from its "value". Refused when the type is
// absent, empty, not a string or not registered, or the value cannot be read as stored.
DecodedEntry DecodeEntry(const JSON::Value& entry);
// The same from UTF-8 text: the first complete JSON value of the text (up to its first NUL) is
// read; what follows it is ignored. Refused when the text holds no complete, valid value.
DecodedEntry DecodeEntryText(std::string_view utf8Text);

// An operator's edit file, read so that nothing in it is taken other than as it reads: the text
// must pass JSON::ParseUtf8Strict (refused as "it is not JSON: " and its reason), then decode as
// DecodeEntry decodes it, and every member of its "value", at any depth, must have the JSON
// kind that the record writes for it (a bool, a number, integer or fraction alike, a string, an
// object or an array; array elements as far as both arrays go). A member the record does not
// write (an older or unknown key) is not checked. A member of another kind is refused as
//   its "value" member "Server.Port" is a string, where the record has a number
// also where the record's reader would have refused it less precisely. On success `defaulted`
// lists the members left out.
DecodedEntry DecodeEditText(std::string_view utf8Text);

// The decoded value alone, null when refused; `key` (when asked for) as DecodeEntry gives it.
std::unique_ptr<ValueBase> ValueFromEntry(const JSON::Value& entry, std::wstring* key = nullptr);
std::unique_ptr<ValueBase> ValueFromEntryText(std::string_view utf8Text, std::wstring* key = nullptr);

}  // namespace Storage
