/*
 * Turns each unit packet into one packet of the client's format: the mask picks the channel
 * pointers, the working buffer takes the converted samples, and the buffer callback gets it if
 * set, else the data callback. The buffers last from MakeBuffers to ReleaseBuffers, and packets
 * outside the Started state are dropped.
 */
#include "audiodevs/units/audio_capture_device_kestrune.h"

#include "media/audio_format.h"

namespace media {

void AudioCaptureDeviceKestrune::MakeBuffers() {
  const AudioFormat format(core_.GetCodecType(), core_.GetRequestedRate(), core_.GetChannels());
  working_ = AudioBufferPtr(format, core_.GetPacketSamples());
  selected_.assign(core_.GetChannels(), nullptr);
}

void AudioCaptureDeviceKestrune::ReleaseBuffers() {
  working_.reset();
  selected_.clear();
}

void AudioCaptureDeviceKestrune::ProcessUnitAudio(Kestrune::ChannelBuffers& inputs, uint32_t frames) {
  if (core_.GetStateLocked() != AudioDeviceState::Started || !HasCallback() || !working_) {
    return;
  }
  // Requested channel k is the unit channel of the mask's k-th set bit.
  const uint32_t mask = core_.GetMask();
  // Mask 0b1010 puts inputs 1 and 3 into selected_[0] and selected_[1]; the mask has 32 bits,
  // hence the stop at 32.
  size_t taken = 0;
  for (size_t i = 0; i < inputs.size() && i < 32 && taken < selected_.size(); ++i) {
    if ((mask >> i) & 1u) selected_[taken++] = inputs[i];
  }
  working_->WriteChannelsAt(0, reinterpret_cast<const void* const*>(selected_.data()), 32, true, 0, frames);
  if (bufferCallback_) {
    working_->SetTimestamp(static_cast<int64_t>(core_.GetPositionLocked()));
    bufferCallback_(working_);
  } else {
    dataCallback_(working_->GetData(), working_->GetDataSize());
  }
  core_.AddFrames(frames);
}

}  // namespace media
