#pragma once
// The process-wide registry that makes an empty stored value from its type name, so that
// stored entries can be read back. Record types register from static initialisers; the map is
// made by the first registration (construct on first use), so the order in which units are
// initialised does not matter, and it is never freed. Written only by static initialisers and
// destructors (one thread); read from any thread while the service runs.

#include <memory>
#include <string_view>

#include "storage/value_base.h"

namespace Storage {

// Makes a new value of one type holding a default record; null when it cannot.
using ValueFactory = std::unique_ptr<ValueBase> (*)();

namespace ValueTypeRegistry {

// Enters the factory under the type name; the last registration of a name wins.
void Register(std::wstring_view typeName, ValueFactory factory);
// Removes the name; an absent name is no error.
void Unregister(std::wstring_view typeName);
// A new value of the type; null when the name is not registered or its factory is null.
std::unique_ptr<ValueBase> Create(std::wstring_view typeName);

}  // namespace ValueTypeRegistry

// Registers a value type V (a Storage::Value) for the life of the object. Declare one as a
// static object in the record's source file:
//   static const Storage::ValueTypeRegistration<IngestConfigValue> registration;
template <typename V>
class ValueTypeRegistration {
 public:
  // The default factory makes V with its default record.
  explicit ValueTypeRegistration(ValueFactory factory = &MakeDefault) {
    ValueTypeRegistry::Register(V::StaticTypeName(), factory);
  }
  ~ValueTypeRegistration() { ValueTypeRegistry::Unregister(V::StaticTypeName()); }
  ValueTypeRegistration(const ValueTypeRegistration&) = delete;
  ValueTypeRegistration& operator=(const ValueTypeRegistration&) = delete;

  static std::unique_ptr<ValueBase> MakeDefault() { return std::make_unique<V>(); }
};

}  // namespace Storage
