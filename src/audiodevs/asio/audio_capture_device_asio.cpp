/*
 * Delivers captured blocks to the client, leaving state and setup to the core. The core's Start
 * registers a sink that calls OnBlock, which passes each block to one callback and then advances
 * the position.
 */
#include "audiodevs/asio/audio_capture_device_asio.h"

namespace media {
namespace {

void SetInputRanges(IAudioDeviceAsio& device, const std::vector<ChannelRange>& ranges) {
  device.SetInputChannelRanges(ranges);
}

void RemoveSink(IAudioDeviceAsio& device, int id) { device.RemoveCaptureSink(id); }

}  // namespace

AudioCaptureDeviceAsio::AudioCaptureDeviceAsio()
    : core_({"media::AudioCaptureDeviceAsio::Init", "media::AudioCaptureDeviceAsio::Start", &SetInputRanges,
             [this](IAudioDeviceAsio& device) {
               return device.SetCaptureSink([this](const uint8_t* data, uint32_t bytes) { OnBlock(data, bytes); }, -1);
             },
             &RemoveSink}) {}

// core_ is declared last and so destroyed first: its Deinit removes the sink while the callbacks
// OnBlock uses still exist.
AudioCaptureDeviceAsio::~AudioCaptureDeviceAsio() = default;

bool AudioCaptureDeviceAsio::IsRunning() const {
  const AudioDeviceState state = core_.GetState();
  return state == AudioDeviceState::Started || state == AudioDeviceState::Draining;
}

ErrInfo AudioCaptureDeviceAsio::Init(const AudioDeviceInitSettings& settings) { return core_.Init(settings); }

void AudioCaptureDeviceAsio::Deinit() { core_.Deinit(); }

ErrInfo AudioCaptureDeviceAsio::Start() {
  // A buffer is made only for the buffer callback, which wins when both callbacks are set.
  return core_.Start(bufferCallback_ || dataCallback_, static_cast<bool>(bufferCallback_));
}

void AudioCaptureDeviceAsio::Stop() { core_.Stop(); }

void AudioCaptureDeviceAsio::OnBlock(const uint8_t* data, uint32_t bytes) {
  // Blocks that arrive while Draining are dropped and not counted.
  if (core_.GetState() != AudioDeviceState::Started) return;
  AudioBufferPtr& buffer = core_.GetBuffer();
  if (bufferCallback_ && buffer) {
    // The block is only read: the view never writes through its pointer.
    buffer->SetExternal(const_cast<uint8_t*>(data), bytes, bytes);
    bufferCallback_(buffer);
    core_.AddFrames(buffer->GetNumFrames());
  } else if (dataCallback_) {
    dataCallback_(data, bytes);
    // With 8-byte frames, 512 bytes add 64 frames; the check prevents a division by zero.
    if (core_.GetFrameSize() != 0) core_.AddFrames(bytes / core_.GetFrameSize());
  }
}

}  // namespace media
