/*
 * Moves a capture or playback device between Created, Initialized and Started on top of the one
 * shared ASIO device. Init and Start run their checks first and change the state only after the
 * shared device has accepted the call, so a refused call leaves the state as it was. Stop and
 * Deinit undo those steps in reverse, and the direction's functions supply the parts that differ
 * between input and output.
 */
#include "audiodevs/asio/asio_device_core.h"

#include <utility>

#include "media/audio_sample_traits.h"

namespace media {

AsioDeviceCore::AsioDeviceCore(Direction direction) : direction_(std::move(direction)) {
  AudioDeviceAsio::AddUser();
}

// Deinit still uses the shared device, so it must run before this user is removed.
AsioDeviceCore::~AsioDeviceCore() {
  Deinit();
  AudioDeviceAsio::RemoveUser();
}

uint32_t AsioDeviceCore::GetPeriodSize() const { return AudioDeviceAsio::GetInstance().GetPeriodSize(); }

uint32_t AsioDeviceCore::GetSampleRate() const {
  return static_cast<uint32_t>(AudioDeviceAsio::GetInstance().GetSampleRate());
}

ErrInfo AsioDeviceCore::Init(const AudioDeviceInitSettings& settings) {
  ErrInfo result(direction_.initMethod, __FILE__, __LINE__);
  // A second Init without a Deinit between is refused, which keeps the shared device's Init and
  // Deinit calls paired.
  if (state_.load() != AudioDeviceState::Created) return result.SetText(kCannotInitText);
  const AudioDeviceInitSettingsASIO* asio = settings.AsAsio();
  if (asio == nullptr) return result.SetText(L"Cannot init: invalid parameter structure type");
  if (settings.Format.GetCodecType() != AudioCodecType::PCM32Float) {
    return result.SetText(L"Cannot init: asio driver requires 32-bit float interleaved sample format");
  }
  // Counted in 64 bits: a range whose last channel comes before its first selects nothing.
  int64_t selected = 0;
  // Ranges include both ends: 0 to 1 and 4 to 4 select 2 + 1 = 3 channels. A channel named in two
  // ranges counts twice.
  for (const ChannelRange& range : asio->ChannelRanges) {
    if (range.Last >= range.First) selected += int64_t{range.Last} - range.First + 1;
  }
  if (selected != settings.Format.GetNumChans()) {
    return result.SetText(L"Cannot init: total number of chans for asio driver does not match audioformat");
  }
  IAudioDeviceAsio& device = AudioDeviceAsio::GetInstance();
  if (!device.Init(settings.Name, settings.Format, settings.PeriodSizeSamples)) {
    return result.SetText(L"Cannot init: asio driver is not Init");
  }
  direction_.setRanges(device, asio->ChannelRanges);
  format_ = settings.Format;
  state_.store(AudioDeviceState::Initialized);
  return result;
}

ErrInfo AsioDeviceCore::Start(bool hasCallback, bool makeBuffer) {
  ErrInfo result(direction_.startMethod, __FILE__, __LINE__);
  if (state_.load() != AudioDeviceState::Initialized) return result.SetText(kCannotStartText);
  if (!hasCallback) return result.SetText(L"Cannot start: no data/buffer callback set");
  if (!IsPcmInterleavedAudioCodecType(format_.GetCodecType())) return result.SetText(L"Cannot start: wrong audio format");
  IAudioDeviceAsio& device = AudioDeviceAsio::GetInstance();
  if (!device.Start()) return result.SetText(L"ASIO driver not started");
  // Bytes per interleaved frame: stereo 32-bit float gives 2 * 4 = 8.
  frameSize_ = format_.GetNumChans() * GetAudioSampleTraits(format_.GetCodecType()).BytesPerSample;
  position_.store(0);
  if (makeBuffer) buffer_ = AudioBufferPtr(format_);
  // The state, position and buffer are set before attaching, because a block may arrive as soon as
  // the sink is registered and the capture device drops blocks unless the state is Started.
  state_.store(AudioDeviceState::Started);
  registration_ = direction_.attach(device);
  return result;
}

void AsioDeviceCore::Stop() {
  const AudioDeviceState state = state_.load();
  if (state != AudioDeviceState::Started && state != AudioDeviceState::Draining) return;
  // Leaving Started first makes the capture device ignore blocks that arrive before the detach.
  // The buffer goes last, once the registration that leads to it is removed.
  state_.store(AudioDeviceState::Initialized);
  IAudioDeviceAsio& device = AudioDeviceAsio::GetInstance();
  device.Stop();
  direction_.detach(device, registration_);
  registration_ = -1;
  buffer_.reset();
}

void AsioDeviceCore::Deinit() {
  Stop();
  // After Stop the state is Initialized or Created; returning on Created makes a repeated Deinit
  // harmless to the shared device's use count.
  if (state_.load() != AudioDeviceState::Initialized) return;
  AudioDeviceAsio::GetInstance().Deinit();
  state_.store(AudioDeviceState::Created);
}

}  // namespace media
