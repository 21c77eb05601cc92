/*
 * Produces a sine tone in periods, paced by a clock that calls OnSync on the device. Init checks
 * the settings, prepares the generator and registers with the clock; Start needs a callback set
 * beforehand and runs the clock. Each tick fills one period, hands it to the client and advances
 * the frame position, which also stamps the pooled buffers. Stop drops the callbacks, and Deinit
 * unregisters from the clock.
 */
#include "audiodevs/emulation/audio_capture_device_emulation.h"

#include "audiodevs/emulation/emulation_clock.h"
#include "audiodevs/system/audio_system_interface.h"
#include "media/audio_sample_traits.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace media {
namespace {

constexpr const char* kCaptureEmulationInit = "media::AudioCaptureDeviceEmulation::Init";
constexpr const char* kCaptureEmulationStart = "media::AudioCaptureDeviceEmulation::Start";
constexpr uint32_t kAllChannels = 0xFFFFFFFF;

}  // namespace

AudioCaptureDeviceEmulation::AudioCaptureDeviceEmulation(IAudioSystemInternal* owner)
    : owner_(owner), clock_(CreateEmulationClock()) {}

// Members are destroyed in reverse order, block_ before clock_, so the clock has to be stopped
// here, while the memory a tick fills still exists.
AudioCaptureDeviceEmulation::~AudioCaptureDeviceEmulation() { Deinit(); }

ErrInfo AudioCaptureDeviceEmulation::Init(const AudioDeviceInitSettings& settings) {
  ErrInfo result = ERR_INFO(kCaptureEmulationInit);
  if (state_.load() != AudioDeviceState::Created) return result.SetText(kCannotInitText);
  if (!CheckEmulationSettings(settings, result)) return result;
  if (const AudioDeviceInitSettingsEmulation* emulation = settings.AsEmulation()) {
    settings_ = *emulation;
  } else {
    // Only the base part is assigned. Plain settings carry no tone, so it comes from the owner's
    // defaults, or from a default-constructed SinGenInfo when there is no owner.
    static_cast<AudioDeviceInitSettings&>(settings_) = settings;
    settings_.SinGenInfo = owner_ != nullptr ? owner_->GetDefaults().SinGenInfo : SinGenInfo{};
  }
  if (settings_.SinGenInfo.Frequency == 0) return result.SetText(L"SinGenInfo.Frequency=0");

  const uint32_t rate = settings_.Format.GetSampleFreq();
  if (!generator_.SetPeriod(rate, static_cast<int32_t>(settings_.SinGenInfo.Frequency))) {
    return result.SetText(L"SinGenInfo: no sine table for the rate");
  }
  generator_.SetLevelDb(settings_.SinGenInfo.LevelDb);
  const AudioSampleTraits& traits = GetAudioSampleTraits(settings_.Format.GetCodecType());
  period_ = settings_.PeriodSizeSamples;
  bits_ = traits.BitsPerSample;
  isFloat_ = traits.IsFloat;
  bytesPerPeriod_ = EmulationBytesPerPeriod(settings_);
  // Set before the clock is given its rate: Deinit goes by this state, so it unregisters the
  // target even after SetSyncFreq has returned an error.
  state_.store(AudioDeviceState::Initialized);
  clock_->AddTarget(this);
  return clock_->SetSyncFreq(rate, period_);
}

ErrInfo AudioCaptureDeviceEmulation::Start() {
  ErrInfo result = ERR_INFO(kCaptureEmulationStart);
  if (state_.load() != AudioDeviceState::Initialized) return result.SetText(kCannotStartText);
  if (!bufferCallback_ && !dataCallback_) return result.SetText(L"Cannot start: data callback not set");
  // Reset before the clock runs, so the first tick of each run is stamped 0.
  position_.store(0);
  ErrInfo started = clock_->Start();
  if (!started.IsOk()) {
    Stop();
    return started;
  }
  std::lock_guard<std::mutex> lock(lock_);
  state_.store(AudioDeviceState::Started);
  return result;
}

void AudioCaptureDeviceEmulation::Stop() {
  // With the clock at rest nothing changes, and callbacks already set stay in place.
  if (!clock_->IsRunning()) return;
  clock_->Stop().MarkHandled();
  std::lock_guard<std::mutex> lock(lock_);
  state_.store(AudioDeviceState::Initialized);
  // A client sets its callbacks again before the next Start.
  dataCallback_ = nullptr;
  bufferCallback_ = nullptr;
}

void AudioCaptureDeviceEmulation::Deinit() {
  if (clock_->IsRunning()) Stop();
  // Registered with the clock from Init until here: a device never initialised or deinitialised
  // already (a client's re-init and its destructor both come here again) has nothing to remove.
  if (state_.load() == AudioDeviceState::Created) return;
  // A registered device the clock does not know is a fault: dropped unhandled, it is logged.
  const ErrInfo removed = clock_->DelTarget(this);
  std::lock_guard<std::mutex> lock(lock_);
  state_.store(AudioDeviceState::Created);
}

// `data` needs room for bytesPerPeriod_ bytes: 480 stereo frames of 16 bits take 480 x 2 x 2 =
// 1920.
void AudioCaptureDeviceEmulation::FillTone(void* data) {
  generator_.FillBuffer(data, period_, settings_.Format.GetNumChans(), bits_, isFloat_, kAllChannels);
}

void AudioCaptureDeviceEmulation::OnSync(Network::ISyncSource*, int64_t, uint32_t) {
  // Tests for Created, not for Started: the clock runs before Start stores Started, so an early
  // tick may still find Initialized and must deliver its period.
  if (state_.load() == AudioDeviceState::Created || !clock_->IsRunning()) return;
  if (bufferCallback_) {
    // Every period gets a pooled buffer of its own: the client may keep it.
    AudioBufferPtr buffer(settings_.Format, uint64_t{period_});
    if (buffer) {
      buffer->SetTimestamp(static_cast<int64_t>(position_.load()));
      FillTone(buffer->GetData());
      bufferCallback_(buffer);
    }
  } else if (dataCallback_) {
    // Only grows; after a re-init with a shorter period the client is still told bytesPerPeriod_,
    // not the block's size.
    if (block_.size() < bytesPerPeriod_) block_.resize(bytesPerPeriod_);
    FillTone(block_.data());
    dataCallback_(block_.data(), bytesPerPeriod_);
  }
  // Advances even when no buffer was available, so a gap shows in the timestamps: with 480-sample
  // periods, losing the second gives 0, 960.
  position_.fetch_add(period_);
}

}  // namespace media
