#pragma once
// The registry factory of a protocol record's stored value: a new default value, or null when
// memory runs out (the registry's caller treats null as "cannot create").

#include <memory>
#include <new>

#include "storage/value_base.h"

template <typename V>
std::unique_ptr<Storage::ValueBase> MakeStorageValue() {
  try {
    return std::make_unique<V>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
