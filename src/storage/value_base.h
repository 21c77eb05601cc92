#pragma once
// A stored value: one record of the service wrapped with its type name, whether it belongs on
// disk, and its JSON form. Values are shared and never changed once handed to a key storage, so
// any thread may read a stored value. See value.h for the wrapper of a record type.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/errors/err_info.h"

namespace JSON {
class Value;
enum class ValueType : int32_t;
}

namespace Storage {

class ValueBase {
 public:
  explicit ValueBase(std::wstring typeName) : _typeName(std::move(typeName)) {}
  ValueBase(const ValueBase&) = default;
  ValueBase& operator=(const ValueBase&) = delete;
  virtual ~ValueBase() = default;

  // The type name: the "type" of the entry form and the typeId of change records.
  const std::wstring& GetTypeName() const { return _typeName; }
  // Whether values of this type are written to disk by the storage filer.
  virtual bool IsPersistent() const = 0;
  // Writes the record's members into the given JSON value.
  virtual void ToJson(JSON::Value& json) const = 0;
  // Reads the record; false when at least one member had to take its default.
  virtual bool FromJson(const JSON::Value& json) = 0;

  // Fills `entry` (emptied first) with the entry form: "type", "key" when a key is given (an
  // empty key is written too) and "value" from ToJson. Throws what ToJson throws.
  void ToEntry(JSON::Value& entry, std::optional<std::wstring_view> key = std::nullopt) const;
  // The entry form as UTF-8 JSON text (no byte-order mark) into `text`. When the text cannot be
  // made (ToJson throws or leaves a member undefined, or a text cannot be encoded) `text` is
  // empty and the result is an error naming the type and the key, which logs itself unless the
  // caller handles it. An entry text is never empty, so an empty text never means "deleted"
  // by mistake.
  ErrInfo ToEntryText(std::string& text, std::optional<std::wstring_view> key = std::nullopt) const;
  // Reads the record from an entry object whose "type" is this value's type name. False for a
  // non-object, another or absent type, a "value" that is absent or not of the JSON kind the
  // record is written as (an object, or for a list record an array), a reader that
  // returned false (a member it could not read as stored) or threw; nothing escapes. On false,
  // `refusal` (when given) says why, for a line an operator reads.
  bool FromEntry(const JSON::Value& entry, std::wstring* refusal = nullptr);

 private:
  // What ToJson makes of the record: an array for a list record, an object otherwise.
  JSON::ValueType WrittenKind() const;

  const std::wstring _typeName;
};

// A stored value as the key storage holds and hands it out.
using ValuePtr = std::shared_ptr<const ValueBase>;

}  // namespace Storage
