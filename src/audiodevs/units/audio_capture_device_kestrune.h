#pragma once
// The capture device of a network audio unit: the unit channels its mask selects, converted
// from each unit packet into one packet of the requested format and handed to the client's
// callback on the RTP loop's service thread. Its period is always one packet (192 frames).

#include <cstdint>
#include <vector>

#include "audiodevs/audio_device.h"
#include "audiodevs/units/kestrune_device_core.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace media {

class AudioCaptureDeviceKestrune final : public KestruneDevice<IAudioCaptureDevice> {
 public:
  // The buffer callback gets the device's one working buffer, written again for every packet:
  // a client that keeps it copies it.
  explicit AudioCaptureDeviceKestrune(IAudioSystemInternal* owner) : KestruneDevice(owner, true) {}
  ~AudioCaptureDeviceKestrune() override { DeinitIfOpen(); }

 private:
  // KestruneDeviceCore::Direction, under the unit lock.
  void ProcessUnitAudio(Kestrune::ChannelBuffers& inputs, uint32_t frames) override;
  void MakeBuffers() override;
  void ReleaseBuffers() override;

  AudioBufferPtr working_;               // one packet in the requested format
  std::vector<const float*> selected_;  // the selected unit channels of a packet, one per requested channel
};

}  // namespace media
