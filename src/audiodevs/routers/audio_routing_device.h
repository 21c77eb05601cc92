#pragma once
// What the two routing devices share: finding their router through the audio system, the
// checks of Init, the registration with the router and the frame position. A routing device
// stands for some channels of a routing driver's physical device (or of its loopback) under a
// name the audio system lists with driver type Router.
//
// Threads: the client's thread for the device operations; the physical device's (or clock's)
// thread for the block calls, under the router's active lock, which holds the device in the
// router's table until the block is done.

#include <atomic>
#include <cstdint>
#include <memory>

#include "audiodevs/audio_device.h"
#include "audiodevs/routers/audio_router.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace media {

class AudioRoutingDriver;
class IAudioSystemInternal;

// Interface: the device interface; Router and Member: the router side it registers with.
template <class Interface, class Router, class Member>
class AudioRoutingDevice : public Interface, public Member {
 public:
  AudioRoutingDevice(const AudioRoutingDevice&) = delete;
  AudioRoutingDevice& operator=(const AudioRoutingDevice&) = delete;
  ~AudioRoutingDevice() override = default;

  ErrInfo Init(const AudioDeviceInitSettings& settings) override;
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsRunning() const override { return state_.load() == AudioDeviceState::Started; }
  AudioDeviceState GetState() const override { return state_.load(); }
  uint32_t GetPeriodSize() const override { return router_ != nullptr ? router_->GetPeriodSize() : 0; }
  uint32_t GetSampleRate() const override { return router_ != nullptr ? router_->GetSampleRate() : 0; }
  void SetBufferCallback(typename Interface::BufferCallback callback) override { bufferCallback_ = std::move(callback); }
  void SetDataCallback(typename Interface::DataCallback callback) override { dataCallback_ = std::move(callback); }
  // Ignored: a routing device reports no health changes.
  void SetStateCallback(AudioDeviceStateCallback) override {}
  uint64_t GetFramesProcessed() const override { return position_.load(); }

 protected:
  struct Names {
    const char* init;
    const char* start;
  };

  AudioRoutingDevice(IAudioSystemInternal* system, Names names) : system_(system), names_(names) {}

  // Points the buffer (made on first use) at `data`, `frames` long, stamped with the position.
  bool WrapBlock(const void* data, uint32_t frames) noexcept;
  uint32_t FrameBytes() const noexcept { return description_.NumChannels * 4; }

  IAudioSystemInternal* const system_;
  const Names names_;
  std::shared_ptr<AudioRoutingDriver> driver_;  // keeps the router alive while registered
  Router* router_ = nullptr;
  RoutingDeviceInfo description_;
  AudioDeviceInitSettings settings_;
  std::atomic<uint64_t> position_{0};
  std::atomic<AudioDeviceState> state_{AudioDeviceState::Created};
  AudioBufferPtr buffer_;
  typename Interface::DataCallback dataCallback_;
  typename Interface::BufferCallback bufferCallback_;
};

class AudioCaptureRoutingDevice final
    : public AudioRoutingDevice<IAudioCaptureDevice, AudioCaptureRouter, ICaptureRoutingMember> {
 public:
  explicit AudioCaptureRoutingDevice(IAudioSystemInternal* system);
  // Deinitialises while the object is whole, so a block in progress still reaches it.
  ~AudioCaptureRoutingDevice() override { Deinit(); }

  // The device's channels of one physical block, to the client's callback.
  bool PushFrames(const float* data, uint32_t frames) noexcept override;
};

class AudioPlaybackRoutingDevice final
    : public AudioRoutingDevice<IAudioPlaybackDevice, AudioPlaybackRouter, IPlaybackRoutingMember> {
 public:
  explicit AudioPlaybackRoutingDevice(IAudioSystemInternal* system);
  ~AudioPlaybackRoutingDevice() override { Deinit(); }

  // Ignored: nothing drains.
  void SetDrainedCallback(DrainedCallback) override {}
  // The client's frames for one physical block.
  uint32_t PullFrames(float* data, uint32_t frames) noexcept override;
};

}  // namespace media
