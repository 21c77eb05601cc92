/*
 * Plays audio through the shared ASIO device by registering OnBlock as a source and leaving setup
 * and state to core_. When a block is wanted, OnBlock runs on the driver's thread and fills it
 * from the buffer callback or, failing that, the data callback.
 */
#include "audiodevs/asio/audio_playback_device_asio.h"

#include <algorithm>

namespace media {
namespace {

void SetOutputRanges(IAudioDeviceAsio& device, const std::vector<ChannelRange>& ranges) {
  device.SetOutputChannelRanges(ranges);
}

void RemoveSource(IAudioDeviceAsio& device, int id) { device.RemovePlaybackSource(id); }

}  // namespace

AudioPlaybackDeviceAsio::AudioPlaybackDeviceAsio()
    : core_({"media::AudioPlaybackDeviceAsio::Init", "media::AudioPlaybackDeviceAsio::Start", &SetOutputRanges,
             [this](IAudioDeviceAsio& device) {
               return device.SetPlaybackSource([this](uint8_t* data, uint32_t bytes) { return OnBlock(data, bytes); },
                                               -1);
             },
             &RemoveSource}) {}

AudioPlaybackDeviceAsio::~AudioPlaybackDeviceAsio() = default;

ErrInfo AudioPlaybackDeviceAsio::Init(const AudioDeviceInitSettings& settings) { return core_.Init(settings); }

void AudioPlaybackDeviceAsio::Deinit() { core_.Deinit(); }

ErrInfo AudioPlaybackDeviceAsio::Start() {
  return core_.Start(bufferCallback_ || dataCallback_, static_cast<bool>(bufferCallback_));
}

void AudioPlaybackDeviceAsio::Stop() { core_.Stop(); }

uint32_t AudioPlaybackDeviceAsio::OnBlock(uint8_t* data, uint32_t bytes) {
  // Returning 0 makes ProcessBlock fill this source's block with silence.
  if (core_.GetState() != AudioDeviceState::Started) return 0;
  uint64_t written = 0;
  AudioBufferPtr& buffer = core_.GetBuffer();
  if (bufferCallback_ && buffer) {
    buffer->SetExternal(data, bytes, bytes);
    bufferCallback_(buffer);
    written = buffer->GetDataSize();
  } else if (dataCallback_) {
    written = dataCallback_(data, bytes);
  }
  // A source cannot have written more than the block.
  const uint32_t result = static_cast<uint32_t>(std::min<uint64_t>(written, bytes));
  if (core_.GetFrameSize() != 0) core_.AddFrames(result / core_.GetFrameSize());
  // A short block starts the draining: while that state lasts, the test at the top returns 0. If
  // 4096 bytes are asked for and 1000 come, ProcessBlock zeroes the remaining 3096.
  if (result < bytes) core_.SetState(AudioDeviceState::Draining);
  return result;
}

}  // namespace media
