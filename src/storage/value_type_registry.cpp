/*
 * Keeps one map from type name to factory for the whole process, behind a reader-writer lock.
 * Register and Unregister take the lock exclusively, the lookups share it, and each call reaches
 * the map through TheRegistry, which makes it on first use.
 */
#include "storage/value_type_registry.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "foundation/json/json_value.h"

namespace Storage::ValueTypeRegistry {
namespace {

using FactoryMap = std::map<std::wstring, ValueFactory, JSON::KeyLess>;

struct Registry {
  std::shared_mutex mutex;
  FactoryMap factories;
};

// Never freed, so that values can still be read while static objects are destroyed.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

// Assigning through the index replaces an earlier factory, where an insert would keep it.
void Register(std::wstring_view typeName, ValueFactory factory) {
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  registry.factories[std::wstring(typeName)] = factory;
}

void Unregister(std::wstring_view typeName) {
  Registry& registry = TheRegistry();
  std::unique_lock lock(registry.mutex);
  auto found = registry.factories.find(typeName);
  if (found != registry.factories.end()) registry.factories.erase(found);
}

// The factory is copied out and called after the lock is released, so a factory may itself use the
// registry without deadlock.
std::unique_ptr<ValueBase> Create(std::wstring_view typeName) {
  ValueFactory factory = nullptr;
  {
    Registry& registry = TheRegistry();
    std::shared_lock lock(registry.mutex);
    auto found = registry.factories.find(typeName);
    if (found != registry.factories.end()) factory = found->second;
  }
  return factory != nullptr ? factory() : nullptr;
}

bool IsRegistered(std::wstring_view typeName) {
  Registry& registry = TheRegistry();
  std::shared_lock lock(registry.mutex);
  return registry.factories.find(typeName) != registry.factories.end();
}

// Copies the names under the lock, so later registrations do not disturb the caller's list.
std::vector<std::wstring> TypeNames() {
  Registry& registry = TheRegistry();
  std::shared_lock lock(registry.mutex);
  std::vector<std::wstring> names;
  names.reserve(registry.factories.size());
  for (const auto& entry : registry.factories) names.push_back(entry.first);
  return names;
}

}  // namespace Storage::ValueTypeRegistry
