#include "storage/entry_codec.h"

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "storage/value_type_registry.h"

namespace Storage {
namespace {

DecodedEntry Refused(std::wstring why) {
  DecodedEntry refused;
  refused.refusal = std::move(why);
  return refused;
}

std::unique_ptr<ValueBase> TakeValue(DecodedEntry decoded, std::wstring* key) {
  if (key != nullptr) *key = std::move(decoded.key);
  return std::move(decoded.value);
}

}  // namespace

DecodedEntry DecodeEntry(const JSON::Value& entry) {
  if (entry.GetType() != JSON::ValueType::Object) return Refused(L"it is not a JSON object");
  const std::wstring type = entry.GetWStringOr(L"type", L"");
  if (type.empty()) return Refused(L"it has no \"type\"");
  std::unique_ptr<ValueBase> value = ValueTypeRegistry::Create(type);
  if (value == nullptr) return Refused(L"type '" + type + L"' is not registered in this program");
  DecodedEntry decoded;
  if (!value->FromEntry(entry, &decoded.refusal)) return decoded;
  decoded.value = std::move(value);
  decoded.key = entry.GetWStringOr(L"key", L"");
  return decoded;
}

DecodedEntry DecodeEntryText(std::string_view utf8Text) {
  JSON::Value entry;
  bool parsed = false;
  try {
    parsed = JSON::ParseUtf8Text(utf8Text, entry);
  } catch (...) {
  }
  if (!parsed) return Refused(L"it is not JSON");
  return DecodeEntry(entry);
}

std::unique_ptr<ValueBase> ValueFromEntry(const JSON::Value& entry, std::wstring* key) {
  return TakeValue(DecodeEntry(entry), key);
}

std::unique_ptr<ValueBase> ValueFromEntryText(std::string_view utf8Text, std::wstring* key) {
  return TakeValue(DecodeEntryText(utf8Text), key);
}

}  // namespace Storage
