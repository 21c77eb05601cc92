#pragma once
// A field-table entry that is written like any other but never read back: for members derived
// from others, and for members that the record's own reading rule fills.

#include "storage/field_table.h"

namespace QorIngest {

template <typename Record>
Storage::FieldDef<Record> WriteOnly(Storage::FieldDef<Record> field) {
  field.read = [](Record&, const JSON::Value*) { return true; };
  return field;
}

}  // namespace QorIngest
