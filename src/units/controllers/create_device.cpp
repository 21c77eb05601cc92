/*
 * Picks the controller class for a unit type code and builds it on the two given loops. A code
 * without a case gives null, so callers must test the result.
 */
#include "units/controllers/device_km210.h"
#include "units/controllers/device_km4.h"
#include "units/controllers/device_km480.h"

namespace Kestrune {

std::unique_ptr<IDevice> CreateDevice(int32_t typeCode, Network::INetManager& jsonLoop, Network::INetManager& rtpLoop) {
  switch (static_cast<UnitTypeCode>(typeCode)) {
    case UnitTypeCode::KM210: return std::make_unique<DeviceKm210>(jsonLoop, rtpLoop);
    case UnitTypeCode::KM480: return std::make_unique<DeviceKm480>(jsonLoop, rtpLoop);
    case UnitTypeCode::KM4: return std::make_unique<DeviceKm4>(jsonLoop, rtpLoop);
  }
  return nullptr;
}

}  // namespace Kestrune
