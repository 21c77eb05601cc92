// The device factory of the audio system: a new, unopened device of the kind a driver type
// names, owned by the caller. Types without a device kind here give nothing; the caller
// reports it.

#include "audiodevs/asio/audio_capture_device_asio.h"
#include "audiodevs/asio/audio_playback_device_asio.h"
#include "audiodevs/audio_system.h"
#include "audiodevs/emulation/audio_capture_device_emulation.h"
#include "audiodevs/emulation/audio_playback_device_emulation.h"
#include "audiodevs/routers/audio_routing_device.h"
#include "audiodevs/units/audio_capture_device_kestrune.h"
#include "audiodevs/units/audio_playback_device_kestrune.h"
#include "audiodevs/winmm/audio_capture_device_winmm.h"
#include "audiodevs/winmm/audio_playback_device_winmm.h"

namespace media {

std::unique_ptr<IAudioCaptureDevice> AudioSystem::CreateCaptureDevice(AudioDriverType driverType) {
  switch (driverType) {
    case AudioDriverType::Platform: return std::make_unique<AudioCaptureDeviceWinmm>();
    case AudioDriverType::ASIO: return std::make_unique<AudioCaptureDeviceAsio>();
    case AudioDriverType::Kestrune: return std::make_unique<AudioCaptureDeviceKestrune>(this);
    case AudioDriverType::Router: return std::make_unique<AudioCaptureRoutingDevice>(this);
    case AudioDriverType::Emulation: return std::make_unique<AudioCaptureDeviceEmulation>(this);
    default: return nullptr;
  }
}

std::unique_ptr<IAudioPlaybackDevice> AudioSystem::CreatePlaybackDevice(AudioDriverType driverType) {
  switch (driverType) {
    case AudioDriverType::Platform: return std::make_unique<AudioPlaybackDeviceWinmm>();
    case AudioDriverType::ASIO: return std::make_unique<AudioPlaybackDeviceAsio>();
    case AudioDriverType::Kestrune: return std::make_unique<AudioPlaybackDeviceKestrune>(this);
    case AudioDriverType::Router: return std::make_unique<AudioPlaybackRoutingDevice>(this);
    case AudioDriverType::Emulation: return std::make_unique<AudioPlaybackDeviceEmulation>();
    default: return nullptr;
  }
}

}  // namespace media
