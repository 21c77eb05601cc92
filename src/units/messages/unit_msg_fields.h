#pragma once
// The field kinds of the unit messages that the general ones (foundation/json/field_kinds.h) do
// not cover, so that every unit message stays a field table.

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/json/json_exception.h"
#include "foundation/json/json_value.h"

namespace Network {

// A number that 0 stands for "not given": written only when not 0; read only when the member is
// a JSON integer, which must then fit u32 (or the reading fails); absent or of another JSON type
// it reads 0.
template <typename Record>
JSON::FieldDef<Record> IntegerOnlyField(std::wstring_view key, uint32_t Record::*member) {
  return JSON::FieldDef<Record>{
      key,
      [key, member](const Record& record, JSON::Value& object) {
        if (record.*member != 0) object[key].SetUInt32(record.*member);
      },
      [member](Record& record, const JSON::Value* source) {
        record.*member = source != nullptr && source->GetType() == JSON::ValueType::Integer ? source->GetUInt32() : 0;
        return true;
      }};
}

// What an array field does with a member of another JSON type.
enum class WhenNotArray {
  Keeps,  // the list stays as it was
  Fails,  // the reading fails
};

// A list written as an array only when it is not empty. Read when present: an array replaces the
// list, one element read by `codec` (from any JSON value; what it throws fails the reading) per
// array element, and a list longer than every list read may be fails it before any element is
// made; another JSON type keeps the list or fails the reading. Absent: the list stays.
template <typename Record, typename T, typename Codec>
JSON::FieldDef<Record> NonEmptyArrayField(std::wstring_view key, std::vector<T> Record::*member, Codec codec,
                                          WhenNotArray notArray) {
  return JSON::FieldDef<Record>{
      key,
      [key, member, codec](const Record& record, JSON::Value& object) {
        const std::vector<T>& items = record.*member;
        if (!items.empty()) JSON::SetArrayOf(object[key], items, [&codec](JSON::Value& v, const T& item) { codec.Write(v, item); });
      },
      [member, codec, notArray](Record& record, const JSON::Value* source) {
        if (source == nullptr) return true;
        if (source->GetType() != JSON::ValueType::Array) {
          if (notArray == WhenNotArray::Fails) throw JSON::Exception("array expected");
          return true;
        }
        std::vector<T> items;
        source->ForEachElement([&items, &codec](const JSON::Value& element) { codec.Read(element, items.emplace_back()); });
        record.*member = std::move(items);
        return true;
      }};
}

}  // namespace Network
