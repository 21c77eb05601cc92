/*
 * Registers the brain's configuration and network state values with the storage's value type
 * registry.
 */
#include "brain/stored_types.h"

#include "brain/base_brain_config.h"
#include "brain/network_state.h"
#include "storage/value_type_registry.h"

void RegisterBrainStoredTypes() {
  Storage::RegisterValueType<Core::BaseBrainConfigValue>();
  Storage::RegisterValueType<Core::NetworkStateValue>();
}
