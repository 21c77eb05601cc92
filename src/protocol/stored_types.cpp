/*
 * Registers three protocol value types with the storage registry, pairing each with the function
 * that creates it; a further type needs its own line here.
 */
#include "protocol/stored_types.h"

#include "protocol/client_rtp_params.h"
#include "protocol/connection_info.h"
#include "protocol/device_version.h"
#include "storage/value_type_registry.h"

void RegisterProtocolStoredTypes() {
  using namespace Quorvel::Core;
  Storage::RegisterValueType<ClientRtpParamsValue>(&CreateClientRtpParamsValue);
  Storage::RegisterValueType<ConnectionInfoValue>(&CreateConnectionInfoValue);
  Storage::RegisterValueType<DeviceVersionValue>(&CreateDeviceVersionValue);
}
