#pragma once
// Field kinds that the protocol records add to the field tables (foundation/json/field_table.h):
// an enumeration carried by name with its absent-member value, an optional enumeration that
// an absent member leaves as it was, a codec of the exact names of a name table and one of an
// enumeration or integer carried as its signed 32-bit number.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/field_table.h"
#include "foundation/json/json_value.h"
#include "protocol/fields/enum_json_form.h"

namespace RecordFields {

// Written as its name. Reads a text member through the form's fromName; an absent or non-text
// member reads as the form's absent value (the latter makes the read report false).
template <typename Record, typename E>
JSON::FieldDef<Record> NameField(std::wstring_view key, E Record::*member, const EnumJsonForm<E>& form) {
  return JSON::Field(key, member, form.absentValue, JSON::MakeNameCodec<E>(form.toName, form.fromName));
}

// Written as its name only when present. A present text is looked up by fromName, a present
// non-text reads as the form's absent value (the read then reports false); either makes the value
// present. An absent member leaves it as it was.
template <typename Record, typename E>
JSON::FieldDef<Record> OptionalNameField(std::wstring_view key, std::optional<E> Record::*member,
                                            const EnumJsonForm<E>& form) {
  return JSON::FieldDef<Record>{
      key,
      [key, member, &form](const Record& record, JSON::Value& object) {
        const std::optional<E>& value = record.*member;
        if (value) object[key].SetString(std::wstring(form.toName(*value)));
      },
      [member, &form](Record& record, const JSON::Value* source) {
        if (source == nullptr) return true;
        const bool isText = source->GetType() == JSON::ValueType::String;
        record.*member = isText ? form.fromName(source->GetWStringView()) : form.absentValue;
        return isText;
      }};
}

// A codec of an enumeration by the exact names of its table (MakeEnumNameTable): a value is
// written as its name (the table's default name for a value without one); a text that names no
// value is unreadable, so an optional member stays unset.
template <typename Table>
auto ExactNameCodec(const Table& table) {
  using E = decltype(table.DefaultValue());
  return JSON::MakeNameCodec<E>([&table](E value) { return table.NameOf(value); },
                                [&table](std::wstring_view name) { return table.Find(name); });
}

// An enumeration or integer carried as its number, read as a signed 32-bit integer.
template <typename E>
struct NumberCodec {
  void Write(JSON::Value& target, const E& value) const { target.SetInt64(static_cast<int64_t>(value)); }
  bool Read(const JSON::Value& source, E& value) const {
    value = static_cast<E>(source.GetInt32());
    return true;
  }
};

}  // namespace RecordFields
