#include "storage/value_type_registry.h"

#include <map>
#include <string>

#include "foundation/json/json_value.h"

namespace Storage::ValueTypeRegistry {
namespace {

using FactoryMap = std::map<std::wstring, ValueFactory, JSON::KeyLess>;

// Constant-initialised, so it is null before any dynamic initialiser runs; the map is made by
// the first registration and never freed, so it outlives every static destructor.
FactoryMap* g_factories = nullptr;

}  // namespace

void Register(std::wstring_view typeName, ValueFactory factory) {
  if (g_factories == nullptr) g_factories = new FactoryMap();  // never freed, see above
  (*g_factories)[std::wstring(typeName)] = factory;
}

void Unregister(std::wstring_view typeName) {
  if (g_factories == nullptr) return;
  auto found = g_factories->find(typeName);
  if (found != g_factories->end()) g_factories->erase(found);
}

std::unique_ptr<ValueBase> Create(std::wstring_view typeName) {
  if (g_factories == nullptr) return nullptr;
  auto found = g_factories->find(typeName);
  if (found == g_factories->end() || found->second == nullptr) return nullptr;
  return found->second();
}

}  // namespace Storage::ValueTypeRegistry
