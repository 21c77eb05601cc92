/*
 * Ends context scopes, collects the entries of a type through the visitor walk, and builds the
 * table wrapped in its thread check.
 */
#include "storage/key_storage_interface.h"

#include "storage/key_storage.h"
#include "storage/key_storage_self_check.h"

namespace Storage {

ContextScope::~ContextScope() {
  // A moved-from scope is inactive, so one reset happens per successful set.
  if (_active && _storage != nullptr) _storage->ResetContext();
}

bool IKeyStorage::GetEntriesOfType(std::vector<KeyValueEntry>& out, const std::wstring& typeName) {
  ForEachOfType(typeName, [&out](const std::wstring& key, const ValuePtr& value) {
    out.push_back(KeyValueEntry{key, value});
    return true;
  });
  return !out.empty();
}

std::shared_ptr<IKeyStorage> CreateKeyStorage() {
  return std::make_shared<KeyStorageSelfCheck>(std::make_shared<KeyStorage>(), 0);
}

}  // namespace Storage
