#pragma once
// The playback device of a network audio unit: for each unit packet the client's callback fills
// one packet in the requested format, which goes to the unit channels its mask selects as 32-bit
// float planes on the RTP loop's service thread. A delivery short of a packet is completed with
// silence and the device turns Draining: it stays silent until it is stopped and started again,
// while the unit streams on.

#include <cstdint>

#include "audiodevs/audio_device.h"
#include "audiodevs/units/kestrune_device_core.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace media {

class AudioPlaybackDeviceKestrune final : public KestruneDevice<IAudioPlaybackDevice> {
 public:
  explicit AudioPlaybackDeviceKestrune(IAudioSystemInternal* owner) : KestruneDevice(owner, false) {}
  ~AudioPlaybackDeviceKestrune() override { DeinitIfOpen(); }

  // Ignored.
  void SetDrainedCallback(DrainedCallback) override {}

 private:
  // KestruneDeviceCore::Direction, under the unit lock.
  void ProcessUnitAudio(Kestrune::ChannelBuffers& outputs, uint32_t frames) override;
  void MakeBuffers() override;
  void ReleaseBuffers() override;
  // The frames the client delivered into `fill`, at most `frames`.
  uint64_t Deliver(const AudioBufferPtr& fill, uint32_t frames);

  AudioBufferPtr float_;   // one packet as float planes, the requested rate and channels
  AudioBufferPtr device_;  // one packet in the requested format, unless that is float planes
};

}  // namespace media
