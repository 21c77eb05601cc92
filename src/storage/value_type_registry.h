#pragma once
// The process-wide registry that makes an empty stored value from its type name, so that
// stored entries can be read back. Registration is explicit: each subsystem that defines
// stored types has one function that registers all of them (RegisterBrainStoredTypes,
// RegisterLinksStoredTypes, ...), and the program's start-up calls every such function before
// anything is loaded. A static registration object in a record's own source file would be lost
// whenever the linker leaves that object file out of the program.
//
//   // links/stored_types.cpp
//   void RegisterLinksStoredTypes() {
//     Storage::RegisterValueType<Redundancy::ServerRedundancyConfigValue>();
//     Storage::RegisterValueType<Redundancy::ServerOperationStateValue>();
//   }
//
// A new stored type is added to its subsystem's function; a new subsystem with stored types
// adds its function to the program's start-up (ingest/app/ingest_entry.cpp). A record that is
// the only one of its type is stored under its type name, so a registered name is also the key
// that takes that type alone (storage/record_keys.h). Any thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
bool IsRegistered(std::wstring_view typeName);
// Every registered type name, in ascending order.
std::vector<std::wstring> TypeNames();

}  // namespace ValueTypeRegistry

// A new V with its default record.
template <typename V>
std::unique_ptr<ValueBase> MakeDefaultValue() {
  return std::make_unique<V>();
}

// Registers the value type V (a Storage::Value) under its type name.
template <typename V>
void RegisterValueType(ValueFactory factory = &MakeDefaultValue<V>) {
  ValueTypeRegistry::Register(V::StaticTypeName(), factory);
}

// Registers V for the length of a scope (a test's own record types).
template <typename V>
class ScopedValueTypeRegistration {
 public:
  explicit ScopedValueTypeRegistration(ValueFactory factory = &MakeDefaultValue<V>) {
    RegisterValueType<V>(factory);
  }
  ~ScopedValueTypeRegistration() { ValueTypeRegistry::Unregister(V::StaticTypeName()); }
  ScopedValueTypeRegistration(const ScopedValueTypeRegistration&) = delete;
  ScopedValueTypeRegistration& operator=(const ScopedValueTypeRegistration&) = delete;
};

}  // namespace Storage
