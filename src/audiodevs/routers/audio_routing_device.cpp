/*
 * Connects a client's capture or playback device to one side of a routing driver. Init finds the
 * driver by device name, checks the format against the router and registers the device; Start and
 * Stop pass through the router, which may start or stop the driver behind it. Blocks then arrive
 * on another thread through PushFrames or PullFrames, which act only while state_ is Started and
 * hand the samples to the buffer callback or, without one, to the data callback. driver_ has to be
 * held for as long as router_ is used, since the router is part of the driver.
 */
#include "audiodevs/routers/audio_routing_device.h"

#include <algorithm>

#include "audiodevs/routers/audio_routing_driver.h"
#include "audiodevs/system/audio_system_interface.h"
#include "media/buffers/audio_buffer.h"

namespace media {
namespace {

// The unnamed pointer only selects the overload by router type and is never dereferenced, which
// lets the shared template pass a null one.
AudioCaptureRouter& RouterOf(AudioRoutingDriver& driver, AudioCaptureRouter*) { return driver.GetCaptureRouter(); }
AudioPlaybackRouter& RouterOf(AudioRoutingDriver& driver, AudioPlaybackRouter*) { return driver.GetPlaybackRouter(); }

}  // namespace

template <class Interface, class Router, class Member>
ErrInfo AudioRoutingDevice<Interface, Router, Member>::Init(const AudioDeviceInitSettings& settings) {
  ErrInfo result = ErrInfo(names_.init, __FILE__, __LINE__);
  if (state_.load() != AudioDeviceState::Created) return result.SetText(kCannotInitText);
  // Each refusal after the state check goes through here, so a failed Init leaves the device as
  // before, still Created and free to try again with other settings.
  const auto fail = [this](ErrInfo error) {
    driver_.reset();
    router_ = nullptr;
    description_ = RoutingDeviceInfo{};
    settings_ = AudioDeviceInitSettings{};
    return error;
  };
  driver_ = system_ != nullptr ? system_->GetRoutingDriver(settings.Name) : nullptr;
  if (!driver_) return fail(result.SetText(L"Cannot init: Can not get audio router"));
  router_ = &RouterOf(*driver_, static_cast<Router*>(nullptr));
  settings_ = settings;
  // The driver was looked up by name alone, so the router of this side may still lack the device;
  // its own error is then returned. The description must be filled before the channel check below.
  ErrInfo found = router_->GetRoutingDeviceInfo(settings.Name, description_);
  if (!found.IsOk()) return fail(std::move(found));
  const AudioFormat& format = settings.Format;
  if (!format.IsValid()) return fail(result.SetText(L"Incorrect format"));
  if (format.GetNumChans() != description_.NumChannels) return fail(result.SetText(L"Incorrect number of channels"));
  if (format.GetCodecType() != AudioCodecType::PCM32Float) return fail(result.SetText(L"Incorrect AudioCodecType"));
  if (format.GetSampleFreq() != router_->GetSampleRate()) return fail(result.SetText(L"Incorrect sample rate"));
  // Registration comes last because blocks can reach the device from here on. Until Start they are
  // turned away by the state check.
  ErrInfo added = router_->InitDevice(this, description_);
  if (!added.IsOk()) return fail(std::move(added));
  state_.store(AudioDeviceState::Initialized);
  return result;
}

template <class Interface, class Router, class Member>
ErrInfo AudioRoutingDevice<Interface, Router, Member>::Start() {
  ErrInfo result = ErrInfo(names_.start, __FILE__, __LINE__);
  if (state_.load() != AudioDeviceState::Initialized) return result.SetText(L"Cannot start: state is not Initialized");
  // The position restarts before the router is told, while block calls still return early and
  // cannot add to it.
  position_.store(0);
  ErrInfo started = router_->StartDevice(this);
  // On refusal the state stays Initialized, so Start can be tried again.
  if (!started.IsOk()) return started;
  state_.store(AudioDeviceState::Started);
  return result;
}

template <class Interface, class Router, class Member>
void AudioRoutingDevice<Interface, Router, Member>::Stop() {
  if (state_.load() != AudioDeviceState::Started) return;
  router_->StopDevice(this);
  state_.store(AudioDeviceState::Initialized);
}

template <class Interface, class Router, class Member>
void AudioRoutingDevice<Interface, Router, Member>::Deinit() {
  Stop();
  if (state_.load() != AudioDeviceState::Initialized) return;
  // This waits for a block in progress, which reads description_ and settings_; only afterwards
  // may they be cleared and the driver released.
  router_->DeinitDevice(this);
  state_.store(AudioDeviceState::Created);
  router_ = nullptr;
  driver_.reset();
  description_ = RoutingDeviceInfo{};
  settings_ = AudioDeviceInitSettings{};
}

template <class Interface, class Router, class Member>
bool AudioRoutingDevice<Interface, Router, Member>::WrapBlock(const void* data, uint32_t frames) noexcept {
  if (!buffer_) buffer_ = AudioBufferPtr(settings_.Format);
  if (!buffer_) return false;
  const uint64_t bytes = uint64_t{frames} * FrameBytes();
  // The buffer only views the block: the router's scratch or the caller's memory.
  buffer_->SetExternal(const_cast<void*>(data), bytes, bytes);
  // The stamp is the number of the block's first frame, as the position moves on only after the
  // callback. After two blocks of 480 frames the third is stamped 960.
  buffer_->SetTimestamp(static_cast<int64_t>(position_.load()));
  return true;
}

template class AudioRoutingDevice<IAudioCaptureDevice, AudioCaptureRouter, ICaptureRoutingMember>;
template class AudioRoutingDevice<IAudioPlaybackDevice, AudioPlaybackRouter, IPlaybackRoutingMember>;

AudioCaptureRoutingDevice::AudioCaptureRoutingDevice(IAudioSystemInternal* system)
    : AudioRoutingDevice(system, {"media::AudioRoutingDevice<class media::AudioCaptureRouter,class "
                                  "media::AudioCaptureRoutingDevice>::_Init",
                                  "media::AudioRoutingDevice<class media::AudioCaptureRouter,class "
                                  "media::AudioCaptureRoutingDevice>::_Start"}) {}

bool AudioCaptureRoutingDevice::PushFrames(const float* data, uint32_t frames) noexcept {
  if (state_.load() != AudioDeviceState::Started || frames == 0 || data == nullptr) return false;
  // The buffer callback takes precedence; the data callback is used only when no buffer callback
  // is set.
  if (bufferCallback_) {
    if (WrapBlock(data, frames)) bufferCallback_(AudioBufferPtr(buffer_));
  } else if (dataCallback_) {
    dataCallback_(reinterpret_cast<const uint8_t*>(data), size_t{frames} * FrameBytes());
  }
  // The position advances by the whole block even when no callback is set.
  position_.fetch_add(frames);
  return true;
}

AudioPlaybackRoutingDevice::AudioPlaybackRoutingDevice(IAudioSystemInternal* system)
    : AudioRoutingDevice(system, {"media::AudioRoutingDevice<class media::AudioPlaybackRouter,class "
                                  "media::AudioPlaybackRoutingDevice>::_Init",
                                  "media::AudioRoutingDevice<class media::AudioPlaybackRouter,class "
                                  "media::AudioPlaybackRoutingDevice>::_Start"}) {}

uint32_t AudioPlaybackRoutingDevice::PullFrames(float* data, uint32_t frames) noexcept {
  if (state_.load() != AudioDeviceState::Started) return 0;
  uint64_t got = 0;
  if (bufferCallback_) {
    if (!WrapBlock(data, frames)) return 0;
    bufferCallback_(AudioBufferPtr(buffer_));
    // The length is read back after the callback, as the client may have changed it.
    got = buffer_->GetNumFrames();
  } else if (dataCallback_) {
    // The client answers in bytes, and the division drops an incomplete frame: a stereo frame is 8
    // bytes, so 20 bytes count as 2 frames.
    got = dataCallback_(reinterpret_cast<uint8_t*>(data), size_t{frames} * FrameBytes()) / FrameBytes();
  }
  // An answer longer than the block is cut to it, so neither the position nor the router counts
  // frames that were not asked for.
  got = std::min<uint64_t>(got, frames);
  position_.fetch_add(got);
  return static_cast<uint32_t>(got);
}

}  // namespace media
