/*
 * Runs one stream, either a physical device or a clock of its own, for as long as the two routers
 * have use for it. Each router reports its state changes to OnRouterStateChanged, which moves the
 * driver to the busier of the two states by initialising, starting, stopping or closing the
 * stream. While it runs, OnSync, PhysicalSource or PhysicalSink handles the blocks: playback
 * members are mixed first and capture members then receive the result, or capture members receive
 * the physical input. lock_ covers the state changes only; the block calls do not take it.
 */
#include "audiodevs/routers/audio_routing_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audiodevs/system/audio_system_interface.h"

namespace media {
namespace {

constexpr const char* kRouterInit = "media::AudioRoutingDriver::_Init";
constexpr const char* kRouterStart = "media::AudioRoutingDriver::_Start";
constexpr const char* kStateChanged = "media::AudioRoutingDriver::_OnRouterStateChanged";

// The stream must serve the more demanding side: with playback Initialized and capture Started the
// answer is Started, so stopping the last playback device does not cut off capture.
AudioDeviceState Busier(AudioDeviceState a, AudioDeviceState b) {
  if (a == AudioDeviceState::Started || b == AudioDeviceState::Started) return AudioDeviceState::Started;
  if (a == AudioDeviceState::Initialized || b == AudioDeviceState::Initialized) return AudioDeviceState::Initialized;
  return AudioDeviceState::Created;
}

// A sample as a tagged word without its tag: full scale over 32 bits, limited, low byte clear.
uint32_t UntaggedWord(float sample) noexcept {
  // Full scale is 2^31, so 0.5 becomes 1073741824, or 0x40000000.
  double value = static_cast<double>(sample) * 2147483648.0;
  // NaN is the one value not equal to itself. It has to go before the clamp, which would let it
  // through to a conversion with no defined result.
  if (!(value == value)) value = 0.0;
  // 1.0 scales to 2147483648, one more than int32_t holds, so the limit keeps the cast in range.
  // The result for 1.0 is 0x7FFFFF00 once the low byte is cleared.
  value = std::clamp(value, -2147483647.0, 2147483647.0);
  return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFFFF00u;
}

// The float just above 2^-23, as the tagged layout scales its 24 bits.
constexpr float kTaggedScale = 1.1920930e-7f;

}  // namespace

AudioRoutingDriver::AudioRoutingDriver(const AudioRoutingDriverConfig& config, IAudioSystem* system)
    : config_(config),
      system_(system),
      playbackRouter_(config.PlaybackRouting, config.Name, config.NumChannels, config.SampleRate,
                      config.PeriodSizeSamples),
      captureRouter_(config.CaptureRouting, config.Name, config.NumChannels, config.SampleRate,
                     config.PeriodSizeSamples) {
  // The reported state is ignored because it covers one router only; the target depends on both.
  const auto changed = [this](AudioDeviceState) { return OnRouterStateChanged(); };
  playbackRouter_.SetStateCallback(changed);
  captureRouter_.SetStateCallback(changed);
}

AudioRoutingDriver::~AudioRoutingDriver() {
  // The stream is closed before any member is destroyed, since its callbacks and the clock's
  // target point at this object.
  std::lock_guard<std::mutex> lock(lock_);
  DeinitDriver();
}

ErrInfo AudioRoutingDriver::OnRouterStateChanged() {
  // Each router has its own control lock, so a playback and a capture client can arrive here
  // together. Reading both states under this lock lets the later caller act on the newest ones.
  // GetRouterState takes only the active lock, which the calling router has released.
  std::lock_guard<std::mutex> lock(lock_);
  ErrInfo result = ERR_INFO(kStateChanged);
  const AudioDeviceState target = Busier(playbackRouter_.GetRouterState(), captureRouter_.GetRouterState());
  const AudioDeviceState state = GetState();
  if (state == target) return result;
  if (state == AudioDeviceState::Created) {
    ErrInfo initialised = InitDriver();
    // An error goes back to the router, which then undoes the device's Init or Start.
    if (!initialised.IsOk() || target == AudioDeviceState::Initialized) return initialised;
    return StartDriver();
  }
  if (state == AudioDeviceState::Initialized) {
    if (target == AudioDeviceState::Started) return StartDriver();
    // From Initialized the only other target left is Created: the last device of both routers is
    // gone.
    DeinitDriver();
    return result;
  }
  // Here the driver is Started and the target is lower. Initialized keeps the stream open for a
  // quick restart; Created closes it as well.
  StopDriver();
  if (target == AudioDeviceState::Created) DeinitDriver();
  return result;
}

ErrInfo AudioRoutingDriver::InitDriver() {
  ErrInfo result = ERR_INFO(kRouterInit);
  if (GetState() != AudioDeviceState::Created) return result.SetText(kCannotInitText);
  if (config_.NumChannels == 0) return result.SetText(L"Invalid number of channels");
  if (config_.SampleRate == 0) return result.SetText(L"Invalid sample rate");
  if (config_.PeriodSizeSamples == 0) return result.SetText(L"Invalid period size samples");
  if (config_.BufferSizeSamples == 0) return result.SetText(L"Invalid buffer size samples");
  // The tagged layout spreads the channels over a quarter of them at four times the rate.
  if (config_.ChannelTagged && config_.PhysicalDirection != AudioDeviceDirection::Undefined &&
      config_.NumChannels < 4) {
    return result.SetText(L"Invalid number of channels");
  }
  if (config_.PhysicalDirection == AudioDeviceDirection::Undefined) {
    clock_ = Network::ISyncManager::Create(L"AudioLoopbackDriver.Sync", true);
    clock_->AddTarget(this);
    // The clock steps by whole periods: 480 frames at 48000 Hz make 10 ms. If the rate is refused,
    // the clock is dropped and the driver stays Created.
    ErrInfo set = clock_->SetSyncFreq(config_.SampleRate, config_.PeriodSizeSamples);
    if (!set.IsOk()) {
      clock_.reset();
      return set;
    }
  } else {
    ErrInfo opened = InitPhysicalDevice(result);
    if (!opened.IsOk()) return opened;
  }
  // The block is allocated before the state allows a start, so OnSync can use it without a size
  // check or an allocation on the clock's thread.
  block_.assign(size_t{config_.PeriodSizeSamples} * config_.NumChannels, 0.0f);
  state_.store(static_cast<uint8_t>(AudioDeviceState::Initialized));
  return result;
}

ErrInfo AudioRoutingDriver::InitPhysicalDevice(ErrInfo& result) {
  const bool playback = config_.PhysicalDirection == AudioDeviceDirection::Playback;
  const AudioDeviceRef ref = system_->MakeDefaultRef(config_.PhysicalDirection);
  std::unique_ptr<AudioDeviceInitSettings> settings = system_->CreateInitSettings(ref.DriverType);
  if (!settings) return result.SetText(L"Invalid driver type");
  std::unique_ptr<IAudioDevice> device;
  if (playback) {
    device = system_->CreatePlaybackDevice(ref.DriverType);
  } else {
    device = system_->CreateCaptureDevice(ref.DriverType);
  }
  if (!device) return result.SetText(L"CreateAudioDevice failed");
  settings->Name = config_.PhysicalDeviceName;
  if (config_.ChannelTagged) {
    // The number of words per second stays the same. With 8 channels at 48000 Hz and a period of
    // 480, the device is opened with 2 channels at 192000 Hz and a period of 1920: 3840 words per
    // block either way.
    settings->Format = AudioFormat(AudioCodecType::PCM32Fixed, config_.SampleRate * 4, config_.NumChannels / 4);
    settings->PeriodSizeSamples = config_.PeriodSizeSamples * 4;
    // 24 router periods make six of the fourfold device periods, whatever BufferSizeSamples says.
    settings->BufferSizeSamples = config_.PeriodSizeSamples * 24;
  } else {
    settings->Format = AudioFormat(AudioCodecType::PCM32Float, config_.SampleRate, config_.NumChannels);
    settings->PeriodSizeSamples = config_.PeriodSizeSamples;
    settings->BufferSizeSamples = config_.BufferSizeSamples;
  }
  settings->ClientFlag = true;
  ErrInfo opened = device->Init(*settings);
  if (!opened.IsOk()) return opened;
  // The routers refuse a block that is not exactly one period, so a device that settles on another
  // size would carry no audio at all.
  if (device->GetPeriodSize() != settings->PeriodSizeSamples) {
    device->Deinit();
    return result.SetText(L"Invalid PeriodReqSizeSamples");
  }
  // The device moves into its member only after every check has passed, so a failed open leaves
  // both pointers empty. The callback is in place before StartDriver can run.
  if (playback) {
    physicalPlayback_.reset(static_cast<IAudioPlaybackDevice*>(device.release()));
    physicalPlayback_->SetDataCallback([this](uint8_t* data, size_t bytes) { return PhysicalSource(data, bytes); });
  } else {
    physicalCapture_.reset(static_cast<IAudioCaptureDevice*>(device.release()));
    physicalCapture_->SetDataCallback([this](const uint8_t* data, size_t bytes) { PhysicalSink(data, bytes); });
  }
  return result;
}

ErrInfo AudioRoutingDriver::StartDriver() {
  ErrInfo result = ERR_INFO(kRouterStart);
  if (GetState() != AudioDeviceState::Initialized) return result.SetText(kCannotStartText);
  if (physicalPlayback_) {
    ErrInfo started = physicalPlayback_->Start();
    if (!started.IsOk()) return started;
  } else if (physicalCapture_) {
    ErrInfo started = physicalCapture_->Start();
    if (!started.IsOk()) return started;
  } else if (clock_) {
    ErrInfo started = clock_->Start();
    if (!started.IsOk()) return started;
  }
  // The state is set after the stream has started, so a clock step that comes in between returns
  // from OnSync without doing anything.
  state_.store(static_cast<uint8_t>(AudioDeviceState::Started));
  return result;
}

// No active lock is held here, so a block that is being mixed can still take it and finish while
// the stream stops.
void AudioRoutingDriver::StopDriver() {
  if (GetState() != AudioDeviceState::Started) return;
  if (physicalPlayback_) physicalPlayback_->Stop();
  if (physicalCapture_) physicalCapture_->Stop();
  if (clock_) clock_->Stop().MarkHandled();
  state_.store(static_cast<uint8_t>(AudioDeviceState::Initialized));
}

void AudioRoutingDriver::DeinitDriver() {
  // Safe to call in any state: a started driver is stopped first, and one that is Created is left
  // alone.
  StopDriver();
  if (GetState() != AudioDeviceState::Initialized) return;
  if (physicalPlayback_) physicalPlayback_->Deinit();
  if (physicalCapture_) physicalCapture_->Deinit();
  physicalPlayback_.reset();
  physicalCapture_.reset();
  // The clock holds a plain pointer to this driver, so the target is removed before the clock is
  // released.
  if (clock_) clock_->DelTarget(this).MarkHandled();
  clock_.reset();
  state_.store(static_cast<uint8_t>(AudioDeviceState::Created));
}

// Grows the block if needed and never shrinks it. Old contents survive, which PhysicalSink relies
// on. Running out of memory becomes a null result, since the callers are noexcept and an exception
// would end the process.
float* AudioRoutingDriver::Block(size_t words) noexcept {
  if (block_.size() < words) {
    try {
      block_.resize(words, 0.0f);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return block_.data();
}

void AudioRoutingDriver::OnSync(Network::ISyncSource*, int64_t, uint32_t) {
  if (GetState() != AudioDeviceState::Started) return;
  const uint32_t frames = config_.PeriodSizeSamples;
  float* block = block_.data();
  // MixPlayback adds to what is there, so the previous period has to be cleared. The capture side
  // then reads the same block, which makes the loopback.
  std::memset(block, 0, size_t{frames} * config_.NumChannels * sizeof(float));
  playbackRouter_.MixPlayback(block, frames);
  captureRouter_.DistributeCapture(block, frames);
}

size_t AudioRoutingDriver::PhysicalSource(uint8_t* data, size_t bytes) noexcept {
  const uint32_t channels = config_.NumChannels;
  const size_t words = bytes / 4;
  const uint32_t frames = static_cast<uint32_t>(words / channels);
  // Without tags the mix is made directly in the device's memory, and the capture members receive
  // what is about to be played. The whole length is reported as filled, with silence where no
  // member gave frames.
  if (!config_.ChannelTagged) {
    auto* block = reinterpret_cast<float*>(data);
    std::memset(data, 0, bytes);
    playbackRouter_.MixPlayback(block, frames);
    captureRouter_.DistributeCapture(block, frames);
    return bytes;
  }
  float* block = Block(words);
  if (block == nullptr) {
    std::memset(data, 0, bytes);
    return bytes;
  }
  std::memset(block, 0, words * sizeof(float));
  const bool mixed = playbackRouter_.MixPlayback(block, frames);
  captureRouter_.DistributeCapture(block, frames);
  // With nothing mixed the device gets plain zeros, without tags.
  if (!mixed) {
    std::memset(data, 0, bytes);
    return bytes;
  }
  // The tag counts channels in steps of 2, leaving bit 0 clear. With 8 channels the mask is 14, so
  // the tags run 0, 2, 4 up to 14 and then return to 0 for the next frame.
  const uint32_t mask = 2 * channels - 2;
  uint32_t tag = 0;
  for (size_t w = 0; w < words; ++w) {
    const uint32_t word = UntaggedWord(block[w]) | tag;
    std::memcpy(data + w * 4, &word, 4);
    tag = (tag + 2) & mask;
  }
  return bytes;
}

void AudioRoutingDriver::PhysicalSink(const uint8_t* data, size_t bytes) noexcept {
  const uint32_t channels = config_.NumChannels;
  const size_t words = bytes / 4;
  const uint32_t frames = static_cast<uint32_t>(words / channels);
  if (!config_.ChannelTagged) {
    captureRouter_.DistributeCapture(reinterpret_cast<const float*>(data), frames);
    return;
  }
  float* block = Block(words);
  if (block == nullptr) return;
  for (uint32_t f = 0; f < frames; ++f) {
    float* frame = block + size_t{f} * channels;
    for (uint32_t i = 0; i < channels; ++i) {
      int32_t word = 0;
      // memcpy reads the word without requiring `data` to be aligned for an int32_t.
      std::memcpy(&word, data + (size_t{f} * channels + i) * 4, 4);
      // Shifting out bit 0 undoes the step of 2: with 8 channels a low byte of 6 gives channel 3,
      // wherever the word stands in the frame.
      const uint32_t channel = static_cast<uint32_t>(word >> 1) & (channels - 1);
      // A word names its own channel; channels no word names keep their last value.
      if (channel < channels) frame[channel] = static_cast<float>(word >> 8) * kTaggedScale;
    }
  }
  captureRouter_.DistributeCapture(block, frames);
}

}  // namespace media
