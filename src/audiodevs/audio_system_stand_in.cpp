// The audio system stands in with the wave devices and the ASIO-style drivers only, until the
// full system with its other driver types is built: a platform list is "Default" followed by
// the wave devices of the direction whose capabilities can be read, an ASIO list one entry per
// installed driver; every other driver type adds nothing.

#include "audiodevs/audio_system.h"

#include <algorithm>

#include "audiodevs/asio/asio_driver_list.h"
#include "platform/wave/wave_api.h"

namespace media {
namespace {

void AppendWaveDevices(std::vector<AudioDeviceRef>& out, AudioDeviceDirection direction) {
  out.push_back(AudioDeviceRef{L"Default", direction, AudioDriverType::Platform});
  const bool capture = direction == AudioDeviceDirection::Capture;
  const uint32_t count = capture ? wave::WaveInGetNumDevs() : wave::WaveOutGetNumDevs();
  for (uint32_t id = 0; id < count; ++id) {
    wave::WaveDeviceCaps caps;
    const uint32_t read = capture ? wave::WaveInGetDevCaps(id, caps) : wave::WaveOutGetDevCaps(id, caps);
    if (read == wave::kWaveOk) out.push_back(AudioDeviceRef{caps.Name, direction, AudioDriverType::Platform});
  }
}

void AppendDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                   AudioDeviceDirection direction) {
  out.clear();
  std::vector<AudioDriverType> seen;
  for (const AudioDriverType type : driverTypes) {
    if (std::find(seen.begin(), seen.end(), type) != seen.end()) continue;
    seen.push_back(type);
    if (type == AudioDriverType::Platform) AppendWaveDevices(out, direction);
    if (type == AudioDriverType::ASIO) AsioDriverList().AppendDeviceRefs(out, direction);
  }
}

}  // namespace

AudioSystem& AudioSystem::Instance() {
  static AudioSystem system;  // thread-safe initialisation
  return system;
}

AudioDeviceRef AudioSystem::MakeDefaultRef(AudioDeviceDirection direction) const {
  return AudioDeviceRef{L"Default", direction, AudioDriverType::Platform};
}

void AudioSystem::GetCaptureDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                                    bool refresh) {
  (void)refresh;  // the lists are read fresh every time
  AppendDevices(out, driverTypes, AudioDeviceDirection::Capture);
}

void AudioSystem::GetPlaybackDevices(std::vector<AudioDeviceRef>& out, const std::vector<AudioDriverType>& driverTypes,
                                     bool refresh) {
  (void)refresh;
  AppendDevices(out, driverTypes, AudioDeviceDirection::Playback);
}

}  // namespace media
