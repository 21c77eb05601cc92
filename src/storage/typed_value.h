#pragma once
// Typed access to the key storage for a value type V (a Storage::Value): read a stored value
// as V, store one, make a fresh one from the value registry.

#include <memory>
#include <string>

#include "storage/key_storage_interface.h"
#include "storage/value_type_registry.h"

namespace Storage {

// The value under the key when its type name is V's (and it is a V); null otherwise, also
// when the key holds a value of another type.
template <typename V>
std::shared_ptr<const V> GetTypedValue(IKeyStorage& storage, const std::wstring& key) {
  ValuePtr value = storage.GetValue(key);
  if (value == nullptr || value->GetTypeName() != V::StaticTypeName()) return nullptr;
  return std::dynamic_pointer_cast<const V>(value);
}

// Stores the value under the key (SetValue with the context).
template <typename V>
void SetTypedValue(IKeyStorage& storage, const std::wstring& key, std::shared_ptr<const V> value,
                   OperationContext context) {
  storage.SetValue(key, std::move(value), std::move(context));
}

// A new V with a default record from the value registry; null when V is not registered.
template <typename V>
std::shared_ptr<V> CreateTypedValue() {
  std::shared_ptr<ValueBase> value = ValueTypeRegistry::Create(V::StaticTypeName());
  return std::dynamic_pointer_cast<V>(value);
}

}  // namespace Storage
