#pragma once
// One routing driver: the physical multichannel device (a platform wave device) or, without
// one, a loopback clock, shared by the routing devices of its two routers. The first routing
// device initialised opens the physical device, the first started starts it, the last stopped
// stops it and the last deinitialised closes it. Each block mixes the started playback routing
// devices into the physical output and hands the physical input (or, with a playback device or
// the loopback clock, the mixed block) to the started capture routing devices.
//
// With channel tagging the physical stream runs at four times the rate with a quarter of the
// channels, and each 32-bit word carries its channel in its low 8 bits.
//
// Threads: state changes come from the routers' control operations on client threads, under
// the driver lock; blocks run on the physical device's data thread or the clock's thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audiodevs/audio_device.h"
#include "audiodevs/routers/audio_router.h"
#include "audiodevs/routers/audio_routing_config.h"
#include "net/sync/sync_manager_interface.h"

namespace media {

class IAudioSystem;

class AudioRoutingDriver final : public Network::ISyncTarget {
 public:
  // `system` makes the physical device; it outlives the driver.
  AudioRoutingDriver(const AudioRoutingDriverConfig& config, IAudioSystem* system);
  // Closes the physical device or drops the clock, then the routers go.
  ~AudioRoutingDriver() override;
  AudioRoutingDriver(const AudioRoutingDriver&) = delete;
  AudioRoutingDriver& operator=(const AudioRoutingDriver&) = delete;

  AudioPlaybackRouter& GetPlaybackRouter() { return playbackRouter_; }
  AudioCaptureRouter& GetCaptureRouter() { return captureRouter_; }
  AudioDeviceState GetState() const { return static_cast<AudioDeviceState>(state_.load()); }
  // The loopback clock while initialised without a physical device, else null.
  Network::ISyncManager* GetLoopbackClock() { return clock_.get(); }

  // The loopback tick: the mixed playback block goes straight to the capture devices.
  void OnSync(Network::ISyncSource* source, int64_t position, uint32_t rate) override;

  // The data callbacks of the physical playback and capture device: `bytes` of the physical
  // stream (32-bit float of the configured channels, or tagged 32-bit words).
  size_t PhysicalSource(uint8_t* data, size_t bytes) noexcept;
  void PhysicalSink(const uint8_t* data, size_t bytes) noexcept;

 private:
  // Follows the routers: opens, starts, stops or closes to match the busier of the two.
  ErrInfo OnRouterStateChanged();
  ErrInfo InitDriver();
  ErrInfo StartDriver();
  void StopDriver();
  void DeinitDriver();
  ErrInfo InitPhysicalDevice(ErrInfo& result);
  // The block of `words` samples; grown only when a larger block comes.
  float* Block(size_t words) noexcept;

  const AudioRoutingDriverConfig config_;
  IAudioSystem* const system_;
  AudioPlaybackRouter playbackRouter_;
  AudioCaptureRouter captureRouter_;
  std::unique_ptr<Network::ISyncManager> clock_;
  std::atomic<uint8_t> state_{0};  // an AudioDeviceState: Created, Initialized or Started
  std::vector<float> block_;
  std::unique_ptr<IAudioPlaybackDevice> physicalPlayback_;
  std::unique_ptr<IAudioCaptureDevice> physicalCapture_;
  std::mutex lock_;  // the state changes
};

}  // namespace media
