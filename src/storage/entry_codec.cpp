#include "storage/entry_codec.h"

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "storage/value_type_registry.h"

namespace Storage {

std::unique_ptr<ValueBase> ValueFromEntry(const JSON::Value& entry, std::wstring* key) {
  const std::wstring type = entry.GetWStringOr(L"type", L"");
  if (type.empty()) return nullptr;
  std::unique_ptr<ValueBase> value = ValueTypeRegistry::Create(type);
  if (value == nullptr || !value->FromEntry(entry)) return nullptr;
  if (key != nullptr) *key = entry.GetWStringOr(L"key", L"");
  return value;
}

namespace {

bool ParseEntry(std::string_view utf8Text, JSON::Value& entry) {
  try {
    return JSON::ParseUtf8Text(utf8Text, entry);
  } catch (...) {
    return false;
  }
}

}  // namespace

std::unique_ptr<ValueBase> ValueFromEntryText(std::string_view utf8Text, std::wstring* key) {
  JSON::Value entry;
  if (!ParseEntry(utf8Text, entry)) return nullptr;
  return ValueFromEntry(entry, key);
}

std::wstring UnregisteredEntryType(std::string_view utf8Text) {
  JSON::Value entry;
  if (!ParseEntry(utf8Text, entry)) return {};
  std::wstring type = entry.GetWStringOr(L"type", L"");
  if (type.empty() || ValueTypeRegistry::IsRegistered(type)) return {};
  return type;
}

}  // namespace Storage
