#pragma once
// What the audio system keeps of the network audio units: the description discovery gives of a
// unit, the shared device one unit's capture and playback users open together, and the two
// functions that find units and make that device (the unit search and the unit device unless a
// test sets others).

#include <functional>
#include <memory>
#include <vector>

#include "foundation/errors/err_info.h"
#include "units/controllers/device_records.h"

namespace Network {
class INetManager;
}

namespace media {

// One unit as discovery found it: a unit with inputs is a capture device, one with outputs a
// playback device; a sample rate of 0 takes any.
using KestruneUnitDescription = Kestrune::DeviceInfoEx;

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

// The unit search on every adapter and the unit device of audio_device_kestrune.h.
KestruneUnitFunctions DefaultKestruneUnitFunctions();

}  // namespace media
