#pragma once
// The field kind that codec parameter classes add to their JSON field tables: an integer code
// written as its name from an enumeration name table. A text member reads as the name's code, 0
// for a name the table does not hold; an absent member or one of another type takes the default.

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/json/field_table.h"
#include "foundation/text/enum_name_table.h"

namespace media {

template <typename Record, size_t N>
JSON::FieldDef<Record> CodeNameField(std::wstring_view key, int32_t Record::*member, int32_t fallback,
                                     const EnumNameTable<int32_t, N>& table) {
  return JSON::EnumField(
      key, member, fallback, [&table](int32_t value) { return table.NameOf(value); },
      [&table](std::wstring_view name) { return std::optional<int32_t>(table.ValueOf(name)); });
}

}  // namespace media
