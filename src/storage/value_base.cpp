#include "storage/value_base.h"

#include <exception>

#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"

namespace Storage {

void ValueBase::ToEntry(JSON::Value& entry, std::optional<std::wstring_view> key) const {
  entry.ClearContent();
  entry.MakeObject();
  entry[L"type"].SetString(_typeName);
  if (key.has_value()) entry[L"key"].SetString(std::wstring(*key));
  ToJson(entry[L"value"]);
}

ErrInfo ValueBase::ToEntryText(std::string& text, std::optional<std::wstring_view> key) const {
  ErrInfo result = ERR_INFO("Storage::ValueBase::ToEntryText");
  text.clear();
  std::wstring reason;
  try {
    JSON::Value entry;
    ToEntry(entry, key);
    std::wstring json;
    entry.Write(json);
    text = WideToUtf8(json);
    if (text.empty()) reason = L"a text cannot be encoded as UTF-8";
  } catch (const std::exception& error) {
    reason = Utf8ToWide(error.what());
  } catch (...) {
    reason = L"unknown exception";
  }
  if (!reason.empty()) {
    text.clear();
    std::wstring message = L"Cannot make the entry text of type '" + _typeName + L"'";
    if (key.has_value()) message += L" key '" + std::wstring(*key) + L"'";
    result.SetText(message + L": " + reason);
  }
  return result;
}

bool ValueBase::FromEntry(const JSON::Value& entry) {
  if (entry.GetType() != JSON::ValueType::Object) return false;
  if (entry.GetWStringOr(L"type", L"") != _typeName) return false;
  try {
    const JSON::Value* value = entry.FindMember(L"value");
    return value != nullptr && FromJson(*value);
  } catch (...) {
    return false;
  }
}

}  // namespace Storage
