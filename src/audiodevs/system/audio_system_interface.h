#pragma once
// The audio system as its clients see it: the device lists of every driver type, reference
// resolution, the format choice and settings records by driver type, and the device factory;
// and what the device kinds themselves use of it (the shared unit devices, the routing
// drivers, the stored defaults). Any thread once the system exists.

#include <memory>
#include <vector>

#include "audiodevs/audio_device.h"
#include "audiodevs/audio_device_ref.h"
#include "audiodevs/routers/audio_routing_config.h"
#include "audiodevs/units/kestrune_unit.h"
#include "media/audio_format.h"

namespace media {

class AudioRoutingDriver;

// What Init was given: a routing driver per configuration and the emulation devices' tone.
struct AudioSystemInitParams {
  std::vector<AudioRoutingDriverConfig> RoutingDrivers;
  media::SinGenInfo SinGenInfo;
};

class IAudioSystem {
 public:
  virtual ~IAudioSystem() = default;

  virtual bool Init(const AudioSystemInitParams& params) = 0;
  // `out` emptied, then the devices of each listed driver type in the order given (a repeated
  // type once); the platform, ASIO and unit lists are read again first when asked.
  virtual void GetCaptureDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                                 bool refresh) = 0;
  virtual void GetPlaybackDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                                  bool refresh) = 0;
  // {"Default", direction, Platform}.
  virtual AudioDeviceRef MakeDefaultRef(AudioDeviceDirection direction) const = 0;
  // {"null", direction, NullDevice}.
  virtual AudioDeviceRef MakeNullRef(AudioDeviceDirection direction) const = 0;
  // A new, unopened device of the driver type, or null for a type without devices.
  virtual std::unique_ptr<IAudioCaptureDevice> CreateCaptureDevice(AudioDriverType driverType) = 0;
  virtual std::unique_ptr<IAudioPlaybackDevice> CreatePlaybackDevice(AudioDriverType driverType) = 0;
  // The listed device of that exact name, else {name, direction, NullDevice}.
  virtual AudioDeviceRef FindDevice(const std::wstring& name, AudioDeviceDirection direction,
                                    const std::vector<AudioDriverType>& driverTypes, bool refresh) = 0;
  // The index of the first candidate the device can be opened with, or -1.
  virtual int32_t SelectFormat(const std::vector<AudioFormat>& candidates, const AudioDeviceRef& ref) = 0;
  virtual std::shared_ptr<const KestruneUnitDescription> GetKestruneDeviceInfo(const std::wstring& unitName) = 0;
  // A settings record of the driver type's kind with the defaults; null above Internet.
  virtual std::unique_ptr<AudioDeviceInitSettings> CreateInitSettings(AudioDriverType driverType) = 0;
};

class IAudioSystemInternal : public IAudioSystem {
 public:
  // The unit's shared device and description, counting one more user; both empty for a unit
  // that discovery has not found (or no longer finds).
  virtual void GetKestruneDevice(const std::wstring& unitName, std::shared_ptr<IKestruneUnitDevice>& device,
                                 std::shared_ptr<const KestruneUnitDescription>& info) = 0;
  // Drops a user; the last releases the device. A release without a use is ignored.
  virtual void ReleaseKestruneDevice(const std::wstring& unitName) = 0;
  // The routing driver that offers the routing device of that name, or null.
  virtual std::shared_ptr<AudioRoutingDriver> GetRoutingDriver(const std::wstring& deviceName) const = 0;
  virtual const AudioSystemInitParams& GetDefaults() const = 0;
};

}  // namespace media
