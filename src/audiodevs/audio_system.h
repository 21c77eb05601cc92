#pragma once
// The process-wide audio system: the lists of the devices of every driver type and the device
// references the ingest's records default to. Until the full system is built it stands in
// with the wave devices and ASIO-style drivers only (see audio_system_stand_in.cpp). Any thread.

#include <vector>

#include "audiodevs/audio_device_enums.h"
#include "audiodevs/audio_device_ref.h"

namespace media {

class AudioSystem {
 public:
  // Made on first call.
  static AudioSystem& Instance();

  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // The reference that names the default device of the direction: "Default", that direction,
  // the platform's driver type.
  AudioDeviceRef MakeDefaultRef(AudioDeviceDirection direction) const;

  // Fills `out` (emptied first) with the references of the capture (playback) devices of the
  // listed driver types, refreshing the device lists first when asked.
  void GetCaptureDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                         bool refresh);
  void GetPlaybackDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                          bool refresh);

 private:
  AudioSystem() = default;
};

}  // namespace media
