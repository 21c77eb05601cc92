#pragma once
// A source of wave devices: the simulated clocked devices (the default) or the sound cards
// through ALSA. The backend in force is the one a test installs with ScopedWaveBackend, else
// the process's own, chosen on first use from the settings file of the application folder
// (wave_settings.h). Any thread.

#include <cstdint>
#include <memory>

#include "audiodevs/backends/wave/wave_stream.h"
#include "audiodevs/backends/wave/wave_types.h"

namespace wave {

class IWaveBackend {
 public:
  virtual ~IWaveBackend() = default;

  // Devices of the direction, numbered from 0.
  virtual uint32_t GetNumDevs(WaveDirection direction) = 0;
  // The device's name (at most 31 characters) and channels; kWaveBadDeviceId for a number
  // without a device.
  virtual uint32_t GetDevCaps(WaveDirection direction, uint32_t deviceId, WaveDeviceCaps& caps) = 0;
  // Opens device `deviceId`, or the default device for kWaveMapper, with a format the wave
  // calls have checked; kWaveBadFormat when the device does not take it.
  virtual uint32_t Open(WaveDirection direction, uint32_t deviceId, const WaveFormat& format,
                        std::unique_ptr<WaveStream>& stream) = 0;
};

// The backend in force.
IWaveBackend& CurrentWaveBackend();

// Puts a backend in force for the life of the scope, then restores the previous one. Devices
// opened through it must be closed before the scope ends.
class ScopedWaveBackend {
 public:
  explicit ScopedWaveBackend(IWaveBackend& backend) noexcept;
  ~ScopedWaveBackend();
  ScopedWaveBackend(const ScopedWaveBackend&) = delete;
  ScopedWaveBackend& operator=(const ScopedWaveBackend&) = delete;

 private:
  IWaveBackend* previous_;
};

}  // namespace wave
