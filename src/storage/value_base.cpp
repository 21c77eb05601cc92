/*
 * Turns a record into an entry object, its type name and optional key beside its JSON, and reads
 * such an entry back. ToEntry builds the object, and ToEntryText makes UTF-8 text of it and turns
 * exceptions into an error result. FromEntry tests the entry's shape and type before the derived
 * class's FromJson touches the record.
 */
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
  // Written straight into the member: if ToJson throws, `entry` keeps the type and key already
  // set.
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
    // An entry has at least its braces, so empty text here means that the conversion failed.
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

// Learns the kind by writing the current record into a scratch value. A throw, or any kind but an
// array, counts as an object.
JSON::ValueType ValueBase::WrittenKind() const {
  JSON::Value form;
  try {
    ToJson(form);
  } catch (...) {
    return JSON::ValueType::Object;
  }
  return form.GetType() == JSON::ValueType::Array ? JSON::ValueType::Array : JSON::ValueType::Object;
}

// The refusals before FromJson leave the record as it was; once FromJson has run, a false result
// may leave it partly overwritten.
bool ValueBase::FromEntry(const JSON::Value& entry, std::wstring* refusal) {
  const auto refuse = [refusal](std::wstring why) {
    if (refusal != nullptr) *refusal = std::move(why);
    return false;
  };
  if (entry.GetType() != JSON::ValueType::Object) return refuse(L"it is not a JSON object");
  if (entry.GetWStringOr(L"type", L"") != _typeName) return refuse(L"its \"type\" is not '" + _typeName + L"'");
  const JSON::Value* value = entry.FindMember(L"value");
  if (value == nullptr) return refuse(L"it has no \"value\"");
  // A value of another kind than the record is written as would read as a record of defaults.
  const JSON::ValueType kind = WrittenKind();
  if (value->GetType() != kind) {
    return refuse(kind == JSON::ValueType::Array ? L"its \"value\" is not an array"
                                                 : L"its \"value\" is not an object");
  }
  std::wstring thrown;
  try {
    if (FromJson(*value)) return true;
  } catch (const std::exception& error) {
    thrown = Utf8ToWide(error.what());
  } catch (...) {
    thrown = L"unknown exception";
  }
  return refuse(L"its \"value\" does not read as a record of type '" + _typeName + L"': " +
                (thrown.empty() ? L"a member is of another type or out of its range" : thrown));
}

}  // namespace Storage
