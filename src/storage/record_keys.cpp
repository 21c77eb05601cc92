/*
 * Decides whether a record may go under a key and words the refusal; a record already stored there
 * outranks the type registry.
 */
#include "storage/record_keys.h"

#include "storage/value_type_registry.h"

namespace Storage {

std::wstring KeyTypeRefusal(std::wstring_view key, std::wstring_view type, const ValueBase* stored, NewKeys newKeys) {
  const std::wstring quotedKey = L"key '" + std::wstring(key) + L"'";
  if (stored != nullptr) {
    if (stored->GetTypeName() == type) return {};
    return quotedKey + L" holds a record of type '" + stored->GetTypeName() + L"', not '" + std::wstring(type) + L"'";
  }
  // Reached only when nothing is stored: a registered "IngestConfig" key takes type "IngestConfig"
  // and refuses others, whatever newKeys says.
  if (ValueTypeRegistry::IsRegistered(key)) {
    if (key == type) return {};
    return quotedKey + L" is the key of type '" + std::wstring(key) + L"', not of '" + std::wstring(type) + L"'";
  }
  if (newKeys == NewKeys::AnyType) return {};
  return quotedKey + L" holds no record and is no record type's key";
}

std::wstring NotFiledRefusal(std::wstring_view type) {
  return L"type '" + std::wstring(type) + L"' is not kept in the storage folder";
}

}  // namespace Storage
