#pragma once
// What the audio system keeps of the network audio units: the description discovery gives of a
// unit, the shared device one unit's capture and playback users open together, and the two
// functions that find units and make that device. The unit control itself lives in its own
// subsystem; until it is there the functions find no unit and make no device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"

namespace Network {
class INetManager;
}

namespace media {

// One unit as discovery found it.
struct KestruneUnitDescription {
  int32_t UnitType = 0;    // model code
  std::wstring UnitId;     // the unit's device name
  int32_t Inputs = 0;      // a unit with inputs is a capture device
  int32_t Outputs = 0;     // one with outputs a playback device
  int32_t SampleRate = 0;  // 0: any
};

// The device one unit's users share; released with the last of them.
class IKestruneUnitDevice {
 public:
  virtual ~IKestruneUnitDevice() = default;
};

struct KestruneUnitFunctions {
  // Finds the units on the local networks (takes seconds). An error counts as no unit.
  std::function<ErrInfo(std::vector<KestruneUnitDescription>& units)> FindActiveDevices;
  // Makes the shared device of a unit on the two socket service loops of all unit devices.
  std::function<std::shared_ptr<IKestruneUnitDevice>(const std::shared_ptr<const KestruneUnitDescription>& unit,
                                                     const std::shared_ptr<Network::INetManager>& jsonLoop,
                                                     const std::shared_ptr<Network::INetManager>& rtpLoop)>
      CreateDevice;
};

}  // namespace media
