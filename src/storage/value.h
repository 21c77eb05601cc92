#pragma once
// The stored value of one record type: a ValueBase that is also the record. The record's JSON
// form comes from its own ToJson/FromJson members or from its field table (field_table.h).
//
//   struct Endpoint { ...; static constexpr std::wstring_view TypeId = L"Endpoint"; };
//   using EndpointValue = Storage::Value<Endpoint, &Endpoint::TypeId, true>;
//   Storage::RegisterValueType<EndpointValue>();  // in its subsystem's RegisterXStoredTypes()

#include <string>
#include <string_view>

#include "foundation/json/field_table.h"
#include "storage/value_base.h"

namespace Storage {

// T: the record type; TypeId: the address of its type-name constant; Persistent: whether
// values of the type are written to disk.
template <typename T, const std::wstring_view* TypeId, bool Persistent>
class Value : public ValueBase, public T {
 public:
  using Record = T;

  // A default record.
  Value() : ValueBase(std::wstring(*TypeId)), T() {}
  // A copy of the record.
  explicit Value(const T& record) : ValueBase(std::wstring(*TypeId)), T(record) {}

  // The type name of every value of this type.
  static std::wstring_view StaticTypeName() { return *TypeId; }

  bool IsPersistent() const override { return Persistent; }
  void ToJson(JSON::Value& json) const override { JSON::WriteRecord(GetRecord(), json); }
  bool FromJson(const JSON::Value& json) override { return JSON::ReadRecord(GetRecord(), json); }

  T& GetRecord() { return *this; }
  const T& GetRecord() const { return *this; }
};

}  // namespace Storage
