#pragma once
// Which type of record a key takes. A record that is the only one of its type is kept under its
// type name ("IngestConfig" under "IngestConfig"), so a key that names a registered type is that
// type's own; any other key takes the type of the record stored under it. Checked before a
// record from outside the program (an edit file, a record file at load) goes into a storage, so
// that a record of one type never takes the place of another's: the readers of that key would
// find nothing of their type and start again from defaults. Any thread.

#include <string>
#include <string_view>

#include "storage/value_base.h"

namespace Storage {

// What a key that neither holds a record nor names a registered type takes.
enum class NewKeys {
  AnyType,  // a record file at load: the storage's own files name keys of any kind
  NoType,   // an edit: it must name a record the storage holds or a type's own key
};

// Why a record of `type` may not go under `key`, where `stored` is the record under the key now
// (null when there is none); empty when it may.
std::wstring KeyTypeRefusal(std::wstring_view key, std::wstring_view type, const ValueBase* stored, NewKeys newKeys);

// Why a record of `type` may not come from a file: the storage filer does not keep that type on
// disk (a state the program holds in memory alone, or a type excluded from filing), so no record
// file or edit of it is the program's own.
std::wstring NotFiledRefusal(std::wstring_view type);

}  // namespace Storage
