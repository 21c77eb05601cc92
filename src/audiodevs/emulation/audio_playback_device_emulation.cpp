/*
 * Asks the client for audio once per clock tick and throws the result away. Init sizes one scratch
 * period and registers with the clock; Start wraps that memory in a buffer if a buffer callback is
 * set, then runs the clock. Each tick passes the same memory to one callback, the buffer callback
 * being preferred, and advances the position. Stop clears the callbacks, so they must be set again
 * before another Start.
 */
#include "audiodevs/emulation/audio_playback_device_emulation.h"

#include "audiodevs/emulation/emulation_clock.h"
#include "media/buffers/audio_buffer.h"

namespace media {
namespace {

constexpr const char* kPlaybackEmulationInit = "media::AudioPlaybackDeviceEmulation::Init";
constexpr const char* kPlaybackEmulationStart = "media::AudioPlaybackDeviceEmulation::Start";

}  // namespace

AudioPlaybackDeviceEmulation::AudioPlaybackDeviceEmulation() : clock_(CreateEmulationClock()) {}

AudioPlaybackDeviceEmulation::~AudioPlaybackDeviceEmulation() { Deinit(); }

ErrInfo AudioPlaybackDeviceEmulation::Init(const AudioDeviceInitSettings& settings) {
  ErrInfo result = ERR_INFO(kPlaybackEmulationInit);
  if (state_.load() != AudioDeviceState::Created) return result.SetText(kCannotInitText);
  if (!CheckEmulationSettings(settings, result)) return result;
  bytesPerPeriod_ = EmulationBytesPerPeriod(settings);
  // The swap gives a zeroed block of exactly this size. It is not resized until the next Init, so
  // the buffer Start builds over it keeps a valid address.
  std::vector<uint8_t>(bytesPerPeriod_).swap(scratch_);
  period_ = settings.PeriodSizeSamples;
  settings_ = settings;
  state_.store(AudioDeviceState::Initialized);
  clock_->AddTarget(this);
  return clock_->SetSyncFreq(settings_.Format.GetSampleFreq(), period_);
}

ErrInfo AudioPlaybackDeviceEmulation::Start() {
  ErrInfo result = ERR_INFO(kPlaybackEmulationStart);
  if (state_.load() != AudioDeviceState::Initialized) return result.SetText(kCannotStartText);
  if (!bufferCallback_ && !dataCallback_) return result.SetText(L"Cannot start: source callback not set");
  position_.store(0);
  // Built before the clock starts, because a tick takes the buffer path only when buffer_ is set.
  if (bufferCallback_) buffer_ = AudioBufferPtr(settings_.Format, scratch_.data(), bytesPerPeriod_, bytesPerPeriod_);
  ErrInfo started = clock_->Start();
  if (!started.IsOk()) {
    Stop();
    return started;
  }
  std::lock_guard<std::mutex> lock(lock_);
  state_.store(AudioDeviceState::Started);
  return result;
}

void AudioPlaybackDeviceEmulation::Stop() {
  if (!clock_->IsRunning()) return;
  clock_->Stop().MarkHandled();
  std::lock_guard<std::mutex> lock(lock_);
  state_.store(AudioDeviceState::Initialized);
  dataCallback_ = nullptr;
  bufferCallback_ = nullptr;
  // Released with the run, before a later Init can replace the scratch memory under it.
  buffer_.reset();
}

void AudioPlaybackDeviceEmulation::Deinit() {
  // Stop puts the state back to Initialized, which lets a device that was running pass the test
  // below.
  if (clock_->IsRunning()) Stop();
  // Registered with the clock from Init until here; nothing to remove otherwise.
  if (state_.load() != AudioDeviceState::Initialized) return;
  // A registered device the clock does not know is a fault: dropped unhandled, it is logged.
  const ErrInfo removed = clock_->DelTarget(this);
  std::lock_guard<std::mutex> lock(lock_);
  state_.store(AudioDeviceState::Created);
}

void AudioPlaybackDeviceEmulation::OnSync(Network::ISyncSource*, int64_t, uint32_t) {
  // Initialized is let through, as the first ticks can come before Start has stored Started.
  if (state_.load() == AudioDeviceState::Created || !clock_->IsRunning()) return;
  if (bufferCallback_ && buffer_) {
    buffer_->SetTimestamp(static_cast<int64_t>(position_.load()));
    bufferCallback_(buffer_);
  } else if (dataCallback_) {
    dataCallback_(scratch_.data(), bytesPerPeriod_);  // what the client wrote is dropped
  }
  position_.fetch_add(period_);
}

}  // namespace media
