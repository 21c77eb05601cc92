#pragma once
// A field table's Write and Read for callers that report through ErrInfo (messages): what the
// table throws (a strict member, an allocation) becomes the text of the given result.

#include <exception>

#include "foundation/errors/err_info.h"
#include "foundation/json/field_table.h"
#include "foundation/json/json_value.h"

namespace JSON {

// Writes the record into `object`; `result`, failed with the text of anything thrown.
template <typename Record>
ErrInfo WriteFields(ErrInfo result, const FieldTable<Record>& table, const Record& record, Value& object) {
  try {
    table.Write(record, object);
  } catch (const std::exception& e) {
    result.SetTextUtf8(e.what());
  }
  return result;
}

// Reads the record from `object` (members that take their defaults are no error); `result`,
// failed with the text of anything thrown.
template <typename Record>
ErrInfo ReadFields(ErrInfo result, const FieldTable<Record>& table, Record& record, const Value& object) {
  try {
    (void)table.Read(record, object);
  } catch (const std::exception& e) {
    result.SetTextUtf8(e.what());
  }
  return result;
}

}  // namespace JSON
