#pragma once
// A field-table entry that is written like any other but never read back: for members derived
// from others, and for members that the record's own reading rule fills.

#include "foundation/json/field_table.h"

namespace QorIngest {

template <typename Record>
JSON::FieldDef<Record> WriteOnly(JSON::FieldDef<Record> field) {
  field.read = [](Record&, const JSON::Value*) { return true; };
  return field;
}

}  // namespace QorIngest
