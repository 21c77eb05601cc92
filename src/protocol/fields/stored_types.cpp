/*
 * Pairs each stored value type with the factory that makes its default value. Each factory comes
 * down to MakeStorageValue, so running out of memory gives null, not an exception.
 */
#include "protocol/fields/stored_types.h"

#include "protocol/core_records/client_rtp_params.h"
#include "protocol/core_records/connection_info.h"
#include "protocol/core_records/device_version.h"
#include "protocol/product_records/client_redundancy_state.h"
#include "protocol/fields/value_factory.h"
#include "storage/value_type_registry.h"

void RegisterProtocolStoredTypes() {
  using namespace Quorvel::Core;
  Storage::RegisterValueType<ClientRtpParamsValue>(&CreateClientRtpParamsValue);
  Storage::RegisterValueType<ConnectionInfoValue>(&CreateConnectionInfoValue);
  Storage::RegisterValueType<DeviceVersionValue>(&CreateDeviceVersionValue);
  using QuorvelCommon::ClientRedundancyStateValue;
  // Passes the template instance itself, without a named Create function.
  Storage::RegisterValueType<ClientRedundancyStateValue>(&MakeStorageValue<ClientRedundancyStateValue>);
}
