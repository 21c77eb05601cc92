// The audio system stands in with no devices of any driver type until the device layer is
// built: every list is empty, and the default references still name the default devices.

#include "audiodevs/audio_system.h"

namespace media {

AudioSystem& AudioSystem::Instance() {
  static AudioSystem system;  // thread-safe initialisation
  return system;
}

AudioDeviceRef AudioSystem::MakeDefaultRef(AudioDeviceDirection direction) const {
  return AudioDeviceRef{L"Default", direction, AudioDriverType::Platform};
}

void AudioSystem::GetCaptureDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                                    bool refresh) {
  (void)driverTypes;
  (void)refresh;
  out.clear();
}

void AudioSystem::GetPlaybackDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                                     bool refresh) {
  (void)driverTypes;
  (void)refresh;
  out.clear();
}

}  // namespace media
