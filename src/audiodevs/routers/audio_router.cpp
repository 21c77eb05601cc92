/*
 * Builds the named routing devices of one side of a driver, tracks which members are registered
 * and started, and moves audio between them and one physical block. A change goes into the active
 * table first, and the state callback follows only when the router as a whole changes state, so a
 * driver that asks GetRouterState from inside the callback sees the new state. A refused Init or
 * Start is taken back out of the table. The block functions walk the same table and use one
 * scratch buffer for one member after another.
 */
#include "audiodevs/routers/audio_router.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/format.h"

namespace media {
namespace {

// The names the results of each router carry.
template <class Member>
struct RouterNames;

// The primary template is only declared, so a router over another member type does not compile
// until it gets its own set of names.
template <>
struct RouterNames<IPlaybackRoutingMember> {
  static constexpr const char* kGetInfo = "media::AudioRouter<class media::AudioPlaybackRoutingDevice>::GetRoutingDeviceInfo";
  static constexpr const char* kInit = "media::AudioRouter<class media::AudioPlaybackRoutingDevice>::InitDevice";
  static constexpr const char* kStart = "media::AudioRouter<class media::AudioPlaybackRoutingDevice>::StartDevice";
  static constexpr const char* kStop = "media::AudioRouter<class media::AudioPlaybackRoutingDevice>::StopDevice";
  static constexpr const char* kDeinit = "media::AudioRouter<class media::AudioPlaybackRoutingDevice>::DeinitDevice";
};

template <>
struct RouterNames<ICaptureRoutingMember> {
  static constexpr const char* kGetInfo = "media::AudioRouter<class media::AudioCaptureRoutingDevice>::GetRoutingDeviceInfo";
  static constexpr const char* kInit = "media::AudioRouter<class media::AudioCaptureRoutingDevice>::InitDevice";
  static constexpr const char* kStart = "media::AudioRouter<class media::AudioCaptureRoutingDevice>::StartDevice";
  static constexpr const char* kStop = "media::AudioRouter<class media::AudioCaptureRoutingDevice>::StopDevice";
  static constexpr const char* kDeinit = "media::AudioRouter<class media::AudioCaptureRoutingDevice>::DeinitDevice";
};

RoutingDeviceInfo MakeDevice(std::wstring name, uint32_t channels, std::vector<RouteEntry> routes) {
  return RoutingDeviceInfo{std::move(name), std::move(routes), channels};
}

// A route past either channel count would index outside the scratch or the physical block, so one
// such route makes the whole device invalid. With 2 device channels and 8 physical ones, a route
// from 1 to 7 passes and a route from 1 to 8 fails. An empty route list passes.
bool RoutesValid(const RoutingDeviceInfo& info, uint32_t physicalChannels) {
  return std::all_of(info.Routes.begin(), info.Routes.end(), [&](const RouteEntry& route) {
    return route.DeviceChannel < info.NumChannels && route.PhysicalChannel < physicalChannels;
  });
}

}  // namespace

std::map<std::wstring, RoutingDeviceInfo> MakeRoutingDeviceSet(const AudioRoutingConfig& config,
                                                               const std::wstring& driverName,
                                                               uint32_t physicalChannels) {
  std::map<std::wstring, RoutingDeviceInfo> set;
  // A later device replaces an earlier one of the same name, so the custom devices have to be
  // added last.
  const auto add = [&set](RoutingDeviceInfo info) { set.insert_or_assign(info.Name, std::move(info)); };
  if (config.Bypass) {
    std::vector<RouteEntry> routes;
    for (uint32_t i = 0; i < physicalChannels; ++i) routes.push_back(RouteEntry{i, i, 1.0f});
    add(MakeDevice(FormatWString(L"%ls:bypass", driverName.c_str()), physicalChannels, std::move(routes)));
  }
  if (config.Stereo) {
    // Testing left + 1 leaves out an unpaired last channel and cannot wrap for 0 channels. With 5
    // channels the pairs are 01:02 and 03:04, and channel 5 gets no stereo device.
    for (uint32_t left = 0; left + 1 < physicalChannels; left += 2) {
      add(MakeDevice(FormatWString(L"%ls:stereo(%02u:%02u)", driverName.c_str(), left + 1, left + 2), 2,
                     {RouteEntry{0, left, 1.0f}, RouteEntry{1, left + 1, 1.0f}}));
    }
  }
  if (config.Mono) {
    for (uint32_t i = 0; i < physicalChannels; ++i) {
      add(MakeDevice(FormatWString(L"%ls:mono(%02u)", driverName.c_str(), i + 1), 1, {RouteEntry{0, i, 1.0f}}));
    }
  }
  for (const RoutingDeviceInfo& custom : config.CustomDevices) add(custom);
  return set;
}

// devices_ is declared before the other members and so is initialised first: it must be built from
// the arguments, as driverName_ and physicalChannels_ hold nothing yet.
template <class Member>
AudioRouter<Member>::AudioRouter(const AudioRoutingConfig& config, const std::wstring& driverName,
                                 uint32_t physicalChannels, uint32_t sampleRate, uint32_t periodSize)
    : devices_(MakeRoutingDeviceSet(config, driverName, physicalChannels)),
      driverName_(driverName),
      physicalChannels_(physicalChannels),
      sampleRate_(sampleRate),
      periodSize_(periodSize) {}

template <class Member>
ErrInfo AudioRouter<Member>::GetRoutingDeviceInfo(const std::wstring& name, RoutingDeviceInfo& info) const {
  ErrInfo result = ERR_INFO(RouterNames<Member>::kGetInfo);
  // The set is const after construction, so the lookup takes no lock. On a miss `info` is left as
  // it was.
  const auto found = devices_.find(name);
  if (found == devices_.end()) return result.SetText(L"Device not found");
  info = found->second;
  return result;
}

template <class Member>
AudioDeviceState AudioRouter<Member>::StateLocked() const {
  if (active_.empty()) return AudioDeviceState::Created;
  const bool started = std::any_of(active_.begin(), active_.end(), [](const auto& entry) { return entry.second.Started; });
  return started ? AudioDeviceState::Started : AudioDeviceState::Initialized;
}

template <class Member>
AudioDeviceState AudioRouter<Member>::GetRouterState() const {
  std::lock_guard<std::recursive_mutex> lock(activeLock_);
  return StateLocked();
}

// The caller still holds the control lock, so no other device operation can change the state
// between `before` and the reading here. With no callback set, the change counts as accepted.
template <class Member>
ErrInfo AudioRouter<Member>::NotifyIfChanged(AudioDeviceState before, const char* method) {
  const AudioDeviceState now = GetRouterState();
  if (now == before || !stateCallback_) return ErrInfo(method, __FILE__, __LINE__);
  return stateCallback_(now);
}

template <class Member>
ErrInfo AudioRouter<Member>::InitDevice(Member* member, const RoutingDeviceInfo& info) {
  std::lock_guard<std::mutex> control(controlLock_);
  ErrInfo result = ERR_INFO(RouterNames<Member>::kInit);
  AudioDeviceState before;
  {
    std::lock_guard<std::recursive_mutex> lock(activeLock_);
    // A second Init of the same member succeeds and keeps the first description and started flag.
    if (active_.count(member) != 0) return result;
    before = StateLocked();
    // The block path only reads the scratch: size it here for the largest device.
    const size_t samples = size_t{periodSize_} * info.NumChannels;
    // The scratch only grows. A period of 480 frames and an 8-channel device need 3840 floats,
    // which then also serve any smaller device. Resizing under the active lock keeps a running
    // block from holding a stale pointer.
    if (scratch_.size() < samples) scratch_.resize(samples, 0.0f);
    active_.emplace(member, Active{false, RoutesValid(info, physicalChannels_), info});
  }
  // Only the step out of Created concerns the driver; a second device joins without a callback.
  if (before != AudioDeviceState::Created || !stateCallback_) return result;
  ErrInfo changed = stateCallback_(AudioDeviceState::Initialized);
  if (!changed.IsOk()) {
    std::lock_guard<std::recursive_mutex> lock(activeLock_);
    // The active lock was released for the callback, so it is taken again to remove the refused
    // member.
    active_.erase(member);
  }
  return changed;
}

template <class Member>
ErrInfo AudioRouter<Member>::StartDevice(Member* member) {
  std::lock_guard<std::mutex> control(controlLock_);
  ErrInfo result = ERR_INFO(RouterNames<Member>::kStart);
  AudioDeviceState before;
  {
    std::lock_guard<std::recursive_mutex> lock(activeLock_);
    const auto found = active_.find(member);
    if (found == active_.end()) return result.SetText(L"Device not found");
    if (found->second.Started) return result;
    before = StateLocked();
    // The flag is set before the callback because the driver works out its target from the table.
    // If the driver refuses, the flag is cleared again and the member stays registered.
    found->second.Started = true;
  }
  if (before == AudioDeviceState::Started || !stateCallback_) return result;
  ErrInfo changed = stateCallback_(AudioDeviceState::Started);
  if (!changed.IsOk()) {
    std::lock_guard<std::recursive_mutex> lock(activeLock_);
    const auto found = active_.find(member);
    if (found != active_.end()) found->second.Started = false;
  }
  return changed;
}

template <class Member>
void AudioRouter<Member>::StopDevice(Member* member) {
  std::lock_guard<std::mutex> control(controlLock_);
  AudioDeviceState before;
  {
    std::lock_guard<std::recursive_mutex> lock(activeLock_);
    const auto found = active_.find(member);
    if (found == active_.end() || !found->second.Started) return;
    before = StateLocked();
    found->second.Started = false;
  }
  // Stopping cannot be refused, so the callback's result is marked handled and dropped. Nothing is
  // reported while another member is still started.
  NotifyIfChanged(before, RouterNames<Member>::kStop).MarkHandled();
}

template <class Member>
void AudioRouter<Member>::DeinitDevice(Member* member) {
  std::lock_guard<std::mutex> control(controlLock_);
  AudioDeviceState before;
  {
    std::lock_guard<std::recursive_mutex> lock(activeLock_);
    before = StateLocked();
    // Erasing under the active lock waits for a block in progress; once it is done, no later block
    // can reach the member.
    if (active_.erase(member) == 0) return;
  }
  NotifyIfChanged(before, RouterNames<Member>::kDeinit).MarkHandled();
}

// The member functions are defined in this source file, so each router type other code links
// against must be instantiated here.
template class AudioRouter<IPlaybackRoutingMember>;
template class AudioRouter<ICaptureRoutingMember>;

bool AudioPlaybackRouter::MixPlayback(float* block, uint32_t frames) noexcept {
  // The scratch is sized for exactly one period, so a longer block would overrun it.
  if (frames != periodSize_) return false;
  std::lock_guard<std::recursive_mutex> lock(activeLock_);
  bool mixed = false;
  const uint32_t physical = physicalChannels_;
  for (auto& [member, active] : active_) {
    const uint32_t channels = active.Info.NumChannels;
    float* scratch = scratch_.data();
    // Registered members are asked whether started or not; one that is not running answers 0 and
    // is skipped. The min keeps a member's answer from exceeding the block.
    const uint32_t got = std::min(member->PullFrames(scratch, frames), frames);
    if (got == 0) continue;
    mixed = true;
    // A member with impossible routes is still pulled, so its client keeps advancing and the block
    // counts as mixed, but its samples are dropped.
    if (!active.RoutesValid) continue;
    // Route by route: each physical sample still takes its routes in order.
    for (const RouteEntry& route : active.Info.Routes) {
      const float* in = scratch + route.DeviceChannel;
      float* out = block + route.PhysicalChannel;
      // Both sides are interleaved, each with its own stride. For a stereo device on 8 physical
      // channels, frame 2 of device channel 1 routed to physical channel 3 reads scratch[5] and
      // adds to block[19].
      for (uint32_t f = 0; f < got; ++f) out[size_t{f} * physical] += in[size_t{f} * channels] * route.Gain;
    }
  }
  return mixed;
}

bool AudioCaptureRouter::DistributeCapture(const float* block, uint32_t frames) noexcept {
  if (frames != periodSize_) return false;
  std::lock_guard<std::recursive_mutex> lock(activeLock_);
  bool taken = false;
  const uint32_t physical = physicalChannels_;
  for (auto& [member, active] : active_) {
    const uint32_t channels = active.Info.NumChannels;
    float* scratch = scratch_.data();
    // The scratch still holds the previous member's samples, and the routes add to it, so it is
    // cleared for each member. Two routes into one device channel are therefore summed.
    std::memset(scratch, 0, size_t{frames} * channels * sizeof(float));
    if (active.RoutesValid) {
      for (const RouteEntry& route : active.Info.Routes) {
        const float* in = block + route.PhysicalChannel;
        float* out = scratch + route.DeviceChannel;
        for (uint32_t f = 0; f < frames; ++f) out[size_t{f} * channels] += in[size_t{f} * physical] * route.Gain;
      }
    }
    // Every registered member is offered the block; the result tells whether at least one accepted
    // it.
    if (member->PushFrames(scratch, frames)) taken = true;
  }
  return taken;
}

}  // namespace media
