#pragma once
// Small readers shared by the JSON forms of the collected metric records.

#include <cstdint>
#include <string>
#include <string_view>

namespace JSON {
class Value;
}

namespace metrics {

// The member as UTF-8 text; empty when absent or not a string.
std::string ReadText(const JSON::Value& in, std::wstring_view key);
// The required member `key` when it is an array (else null).
const JSON::Value* FindArray(const JSON::Value& in, std::wstring_view key);
// The required member `key` when it is an object (else null).
const JSON::Value* FindObject(const JSON::Value& in, std::wstring_view key);

}  // namespace metrics
