/*
 * Fills each unit packet from the client's callback and points the selected output slots at the
 * resulting float planes. The client writes straight into the float buffer when its format is
 * float planes, else into a second buffer that is converted. The slots keep pointing into float_
 * after the call, so ReleaseBuffers must wait until the tick has sent them.
 */
#include "audiodevs/units/audio_playback_device_kestrune.h"

#include <algorithm>

#include "media/audio_format.h"

namespace media {

void AudioPlaybackDeviceKestrune::MakeBuffers() {
  const uint32_t frames = core_.GetPacketSamples();
  // An empty device_ is the sign that no conversion is needed.
  if (core_.GetCodecType() != AudioCodecType::PCM32FloatP) {
    device_ = AudioBufferPtr(AudioFormat(core_.GetCodecType(), core_.GetRequestedRate(), core_.GetChannels()), frames);
  }
  float_ = AudioBufferPtr(AudioFormat(AudioCodecType::PCM32FloatP, core_.GetRequestedRate(), core_.GetChannels()), frames);
}

void AudioPlaybackDeviceKestrune::ReleaseBuffers() {
  float_.reset();
  device_.reset();
}

uint64_t AudioPlaybackDeviceKestrune::Deliver(const AudioBufferPtr& fill, uint32_t frames) {
  // The client starts from a whole packet each time.
  fill->ResizeFrames(frames);
  if (bufferCallback_) {
    fill->SetTimestamp(static_cast<int64_t>(core_.GetPositionLocked()));
    bufferCallback_(fill);
    return std::min<uint64_t>(fill->GetNumFrames(), frames);
  }
  const uint32_t frameSize = fill->GetFormat() ? fill->GetFormat()->GetFrameSizeBytes() : 0;
  const size_t written = dataCallback_(fill->GetData(), static_cast<size_t>(fill->GetDataSize()));
  // An incomplete last frame is dropped: 1000 bytes in frames of 16 count as 62. With no frame
  // size nothing counts as delivered, and the packet becomes silence.
  return frameSize == 0 ? 0 : std::min<uint64_t>(written / frameSize, frames);
}

void AudioPlaybackDeviceKestrune::ProcessUnitAudio(Kestrune::ChannelBuffers& outputs, uint32_t frames) {
  if (core_.GetStateLocked() != AudioDeviceState::Started || !HasCallback() || !float_) {
    return;
  }
  const AudioBufferPtr& fill = device_ ? device_ : float_;
  const uint64_t delivered = Deliver(fill, frames);
  // A longer delivery is cut to the packet, so that the planes below stay where they are.
  fill->ResizeFrames(frames);
  if (delivered < frames) {
    fill->SilenceFrames(delivered, frames - delivered);
    core_.SetStateLocked(AudioDeviceState::Draining);
  }
  if (device_) float_->CopyFrames(*device_, 0, 0, frames);

  // Slots not selected by the mask stay null.
  std::fill(outputs.begin(), outputs.end(), nullptr);
  float* const planes = reinterpret_cast<float*>(float_->GetData());
  const uint32_t mask = core_.GetMask();
  size_t plane = 0;
  for (size_t i = 0; i < outputs.size() && i < 32; ++i) {
    // The planes lie one after another: with mask 0b101 and 192 frames, output 0 starts at float 0
    // and output 2 at float 192.
    if ((mask >> i) & 1u) outputs[i] = planes + size_t{frames} * plane++;
  }
  // Only the client's own frames count, not the silence added.
  core_.AddFrames(delivered);
}

}  // namespace media
