/*
 * Registers the two stored record types of the server links with the storage's type registry.
 */
#include "links/stored_types.h"

#include "links/server_operation_state.h"
#include "links/server_redundancy_config.h"
#include "storage/value_type_registry.h"

void RegisterLinksStoredTypes() {
  Storage::RegisterValueType<Redundancy::ServerRedundancyConfigValue>();
  Storage::RegisterValueType<Redundancy::ServerOperationStateValue>();
}
