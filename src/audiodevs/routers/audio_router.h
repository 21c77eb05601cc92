#pragma once
// One side of a routing driver: the fixed set of routing devices it offers over the physical
// device's channels and the table of those that are initialised (and started). The playback
// router mixes every active device's block into the physical block by the device's routes; the
// capture router hands every active device its channels of the physical block.
//
// Threads: InitDevice, StartDevice, StopDevice and DeinitDevice on client threads, serialised
// by the control lock; MixPlayback and DistributeCapture on the physical device's or the clock's
// thread, under the active lock, which the table changes also take. The state callback runs
// with only the control lock held, so a block in progress finishes before a device leaves. A
// member's callback must not call this router. The block path allocates nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "audiodevs/audio_device_enums.h"
#include "audiodevs/routers/audio_routing_config.h"
#include "audiodevs/routers/routing_members.h"
#include "foundation/errors/err_info.h"

namespace media {

// The routing device set of one router: "<driver>:bypass", "<driver>:stereo(NN:NN)" for each
// whole pair, "<driver>:mono(NN)" for each channel (numbers from 1), then the custom devices,
// which replace a built-in device of the same name. Ordered by name.
std::map<std::wstring, RoutingDeviceInfo> MakeRoutingDeviceSet(const AudioRoutingConfig& config,
                                                               const std::wstring& driverName,
                                                               uint32_t physicalChannels);

// Called when the router's state (Created: no device; Initialized; Started: any started)
// changes; an error refuses the device's Init or Start.
using RouterStateCallback = std::function<ErrInfo(AudioDeviceState state)>;

template <class Member>
class AudioRouter {
 public:
  AudioRouter(const AudioRoutingConfig& config, const std::wstring& driverName, uint32_t physicalChannels,
              uint32_t sampleRate, uint32_t periodSize);
  AudioRouter(const AudioRouter&) = delete;
  AudioRouter& operator=(const AudioRouter&) = delete;

  // The set's entry of that name, else "Device not found".
  ErrInfo GetRoutingDeviceInfo(const std::wstring& name, RoutingDeviceInfo& info) const;
  // Adds the member with its description (not started); the first one initialises the router.
  ErrInfo InitDevice(Member* member, const RoutingDeviceInfo& info);
  // Sets the member's started flag; the first one starts the router.
  ErrInfo StartDevice(Member* member);
  void StopDevice(Member* member);
  void DeinitDevice(Member* member);
  AudioDeviceState GetRouterState() const;

  // Set once by the driver before any device is initialised.
  void SetStateCallback(RouterStateCallback callback) { stateCallback_ = std::move(callback); }

  const std::map<std::wstring, RoutingDeviceInfo>& GetRoutingDevices() const { return devices_; }
  uint32_t GetPhysicalChannels() const { return physicalChannels_; }
  uint32_t GetSampleRate() const { return sampleRate_; }
  uint32_t GetPeriodSize() const { return periodSize_; }

 protected:
  struct Active {
    bool Started = false;
    bool RoutesValid = false;  // every route names an existing device and physical channel
    RoutingDeviceInfo Info;
  };

  AudioDeviceState StateLocked() const;
  // Calls the state callback when the state differs from `before`.
  ErrInfo NotifyIfChanged(AudioDeviceState before, const char* method);

  const std::map<std::wstring, RoutingDeviceInfo> devices_;
  mutable std::recursive_mutex activeLock_;  // the active table
  std::mutex controlLock_;                   // one device operation at a time
  const std::wstring driverName_;
  const uint32_t physicalChannels_;
  const uint32_t sampleRate_;
  const uint32_t periodSize_;
  std::map<Member*, Active> active_;
  RouterStateCallback stateCallback_;
  std::vector<float> scratch_;  // period x the most channels of an active device
};

class AudioPlaybackRouter final : public AudioRouter<IPlaybackRoutingMember> {
 public:
  using AudioRouter::AudioRouter;
  // Adds `frames` frames of every active member into `block` (physical channels, interleaved)
  // by its routes, without limiting; `block` is not cleared. Only a block of one period is
  // mixed. True when any member gave frames.
  bool MixPlayback(float* block, uint32_t frames) noexcept;
};

class AudioCaptureRouter final : public AudioRouter<ICaptureRoutingMember> {
 public:
  using AudioRouter::AudioRouter;
  // Gives every active member its channels of `block` by its routes (silence for a member with
  // an impossible route). Only a block of one period is distributed. True when any member took
  // it.
  bool DistributeCapture(const float* block, uint32_t frames) noexcept;
};

}  // namespace media
