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

std::unique_ptr<ValueBase> ValueFromEntryText(std::string_view utf8Text, std::wstring* key) {
  JSON::Value entry;
  try {
    if (!JSON::ParseUtf8Text(utf8Text, entry)) return nullptr;
  } catch (...) {
    return nullptr;
  }
  return ValueFromEntry(entry, key);
}

}  // namespace Storage
