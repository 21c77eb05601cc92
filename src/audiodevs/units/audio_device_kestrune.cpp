/*
 * Opens one network unit for up to two directions, runs its stream while at least one of them
 * runs, and passes each packet on to them. Init creates the controller for the first direction and
 * only checks the name for the second; Start and Stop touch the stream only when the other
 * direction is not running; Deinit closes the unit once the other direction is gone. The
 * directions own their state and change it around these calls, so the checks here read it under
 * the unit lock. Local ports that are not given are searched for in a fixed range.
 */
#include "audiodevs/units/audio_device_kestrune.h"

#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "platform/sockets/socket_errors.h"
#include "units/controllers/unit_types.h"
#include "units/discovery/find_active_devices.h"

namespace media {
namespace {

// The control ports units listen on.
constexpr uint16_t kUnitControlPort = 5000;
constexpr uint16_t kKm4ControlPort = 8000;

// The control ports chosen when the settings name none: 30000 to 37998.
constexpr uint16_t kFirstLocalPort = 30000;
constexpr uint16_t kLastLocalPort = 37998;

// The kind is compared first, as a code means a socket error only among system errors.
bool AddressInUse(const ErrInfo& error) {
  return error.GetKind() == ErrInfo::kKindSystem &&
         static_cast<uint32_t>(error.GetCode()) == platform::kSocketErrorAddressInUse;
}

// Opens on `port` by `open`. A chosen port (`search`) lies among the system's ephemeral ones and
// may be taken: while it is, the range is searched on from it, `step` ports at a time. A port the
// settings name is kept: it is the operator's choice.
template <typename Open>
ErrInfo OpenOnFreePort(bool search, uint16_t& port, uint16_t step, Open open) {
  // `open` must read the port through the same variable that `port` refers to, since each retry
  // changes it in place. With step 1 there are at most 7998 retries, so with the first try the
  // 7999 ports of the range are each tried once; with step 2 it is 3999 retries. Any error other
  // than a port in use ends the search at once.
  ErrInfo opened = open();
  for (uint32_t tried = 1; search && AddressInUse(opened) && tried <= (kLastLocalPort - kFirstLocalPort) / step;
       ++tried) {
    // The sum is computed as int, so it cannot wrap at 16 bits: 37998 + 1 is above the last port
    // and goes back to 30000.
    port = port + step > kLastLocalPort ? kFirstLocalPort : static_cast<uint16_t>(port + step);
    opened = open();
  }
  return opened;
}

// Rounds up: 193 frames in packets of 192 give 2, and 0 frames give 0. packetSamples must not be
// 0.
uint32_t PacketsFor(uint32_t frames, uint32_t packetSamples) { return (frames + packetSamples - 1) / packetSamples; }

}  // namespace

KestruneUnitFunctions DefaultKestruneUnitFunctions() {
  KestruneUnitFunctions functions;
  functions.FindActiveDevices = &Kestrune::FindActiveDevices;
  // The description is not needed to create the device; it comes with each Init instead.
  functions.CreateDevice = [](const std::shared_ptr<const KestruneUnitDescription>& /*unit*/,
                              const std::shared_ptr<Network::INetManager>& jsonLoop,
                              const std::shared_ptr<Network::INetManager>& rtpLoop) {
    return std::make_shared<AudioDeviceKestrune>(jsonLoop, rtpLoop);
  };
  return functions;
}

AudioDeviceKestrune::AudioDeviceKestrune(std::shared_ptr<Network::INetManager> jsonLoop,
                                         std::shared_ptr<Network::INetManager> rtpLoop, uint16_t (*portSeed)())
    : log_(GetEnvironmentDebugLog()), jsonLoop_(std::move(jsonLoop)), rtpLoop_(std::move(rtpLoop)), portSeed_(portSeed) {
  // The devices fill the playback slots of each packet; the controller empties them.
  params_.OwnPlaybackBuffers = false;
}

AudioDeviceKestrune::~AudioDeviceKestrune() {
  std::lock_guard<std::mutex> control(control_);
  // The unit lock is taken only for short looks at the registration, because Deinit takes it
  // itself and the mutex is not recursive.
  for (const bool capture : {false, true}) {
    bool registered = false;
    {
      std::lock_guard<std::mutex> lock(lock_);
      registered = Registered(capture) != nullptr;
    }
    if (!registered) continue;
    // Deinit refuses a direction that is not in the Initialized state, for example one still
    // started. The registration is therefore cleared by hand below, and the unit is closed after
    // the loop if Deinit has not done it.
    Deinit(capture);
    LogError(capture ? L"Destruct 'AudioDeviceKestrune' object with opened capture device"
                     : L"Destruct 'AudioDeviceKestrune' object with opened playback device");
    std::lock_guard<std::mutex> lock(lock_);
    Registered(capture) = nullptr;
  }
  if (controller_ != nullptr) CloseDevice();
}

void AudioDeviceKestrune::LogError(const wchar_t* text) const { LogWriteCStr(log_, 0, text); }

// Draining counts as running, since the stream must go on until that direction is stopped.
bool AudioDeviceKestrune::Running(const IKestruneDirection* device) {
  if (device == nullptr) return false;
  const AudioDeviceState state = device->GetStateLocked();
  return state == AudioDeviceState::Started || state == AudioDeviceState::Draining;
}

ErrInfo AudioDeviceKestrune::Init(bool capture, const AudioDeviceInitSettingsKestrune& settings,
                                  const KestruneUnitDescription& unit, IKestruneDirection* device) {
  ErrInfo result = capture ? ERR_INFO("media::AudioDeviceKestrune::InitCapture")
                           : ERR_INFO("media::AudioDeviceKestrune::InitPlayback");
  {
    std::lock_guard<std::mutex> lock(lock_);
    // A second device of the same direction would take the first one's packets away.
    const IKestruneDirection* registered = Registered(capture);
    if (device->GetStateLocked() != AudioDeviceState::Created || (registered != nullptr && registered != device)) {
      return result.SetTextCStr(L"Kestrune device already initialized");
    }
  }
  // Called without the unit lock, which InitDevice takes itself to store the unit values. The
  // direction is registered only after the unit is open, so a failed open leaves no registration
  // behind.
  ErrInfo opened = InitDevice(settings, unit);
  if (!opened.IsOk()) return opened;
  std::lock_guard<std::mutex> lock(lock_);
  Registered(capture) = device;
  return result;
}

void AudioDeviceKestrune::SizeStream(uint32_t periodFrames, uint32_t bufferFrames, uint32_t packetSamples,
                                     Kestrune::DeviceAudioParams& params) {
  // Both fields count packets here. With packets of 192, a period of 480 frames gives 3 and a
  // buffer of 576 frames also gives 3, which is then raised to 5. A request of 0 and 0 ends as 2
  // and 4.
  params.PeriodFrames = PacketsFor(periodFrames, packetSamples);
  params.BufferFrames = PacketsFor(bufferFrames, packetSamples);
  if (params.PeriodFrames < 2) params.PeriodFrames = 2;
  if (params.PeriodFrames + 1 >= params.BufferFrames) params.BufferFrames = params.PeriodFrames + 2;
}

// Scales the 16-bit seed onto the 7999 ports by multiply and shift: seed 0 gives 30000, 32768
// gives 33999 and 65535 gives 37998. The product stays below 2^32.
uint16_t AudioDeviceKestrune::ChooseLocalPort(uint16_t seed) {
  return static_cast<uint16_t>(kFirstLocalPort + ((uint32_t{seed} * (kLastLocalPort - kFirstLocalPort + 1)) >> 16));
}

ErrInfo AudioDeviceKestrune::InitDevice(const AudioDeviceInitSettingsKestrune& settings,
                                        const KestruneUnitDescription& unit) {
  ErrInfo result = ERR_INFO("media::AudioDeviceKestrune::_InitDevice");
  // The unit is already open for the other direction. Only the name is compared: the ports, period
  // and buffer size of this second request are not used, and those of the first stay in force.
  if (controller_ != nullptr) {
    if (controller_->GetUnitId() != settings.Name) {
      return result.SetTextCStr(L"Init parameters playback/capture mismatch for Kestrune device");
    }
    return result;
  }
  std::unique_ptr<Kestrune::IDevice> controller = Kestrune::CreateDevice(unit.TypeCode, *jsonLoop_, *rtpLoop_);
  if (controller == nullptr) return result.SetTextCStr(L"Cannot create Kestrune device");

  Kestrune::DeviceSettings connect;
  connect.UnitAddress = unit.UnitAddress.AddressToString();
  connect.UnitPort =
      unit.TypeCode == static_cast<int32_t>(Kestrune::UnitTypeCode::KM4) ? kKm4ControlPort : kUnitControlPort;
  connect.LocalAddress = unit.LocalAddress.AddressToString();
  connect.LocalPort = settings.LocalPort != 0 ? settings.LocalPort : ChooseLocalPort(portSeed_());
  // The lambda holds `connect` by reference, so each try sees the port the search has moved to. On
  // failure the local controller is destroyed and controller_ stays null, so a later Init starts
  // afresh.
  ErrInfo init =
      OpenOnFreePort(settings.LocalPort == 0, connect.LocalPort, 1, [&] { return controller->Init(connect); });
  if (!init.IsOk()) return init;

  std::lock_guard<std::mutex> lock(lock_);
  sampleRate_ = controller->GetSampleRate();
  packetSamples_ = controller->GetFrameSamples();
  // Each output or input of the unit carries two channels; OnUnitAudio compares the packets with
  // these counts.
  playbackChannels_ = 2 * controller->GetOutputCount();
  captureChannels_ = 2 * controller->GetInputCount();
  // Based on the control port that was really opened, after any search: 30000 gives 30002.
  params_.RtpBasePort = settings.RtpPort != 0 ? settings.RtpPort : static_cast<uint16_t>(connect.LocalPort + 2);
  rtpPortChosen_ = settings.RtpPort == 0;
  SizeStream(settings.PeriodSizeSamples, settings.BufferSizeSamples, packetSamples_, params_);
  params_.Callback = [this](Kestrune::ChannelBuffers& inputs, Kestrune::ChannelBuffers& outputs, uint32_t frames) {
    OnUnitAudio(inputs, outputs, frames);
  };
  controller_ = std::move(controller);
  return result;
}

void AudioDeviceKestrune::CloseDevice() {
  // Outside the unit lock: closing stops the stream, which waits for a tick in progress.
  if (controller_ != nullptr) controller_->Close();
  // The stream parameters are under the control lock, the unit values below under the unit lock.
  // OwnPlaybackBuffers keeps its value from the constructor, so the unit can be opened again.
  controller_.reset();
  params_.RtpBasePort = 0;
  params_.BufferFrames = 0;
  params_.PeriodFrames = 0;
  params_.Callback = nullptr;
  std::lock_guard<std::mutex> lock(lock_);
  sampleRate_ = 0;
  packetSamples_ = 0;
  playbackChannels_ = 0;
  captureChannels_ = 0;
}

// The caller marks its direction Started only after this succeeds. A port found by the search
// stays in params_, so the next start tries it first.
ErrInfo AudioDeviceKestrune::Start(bool capture) {
  ErrInfo result = capture ? ERR_INFO("media::AudioDeviceKestrune::StartCapture")
                           : ERR_INFO("media::AudioDeviceKestrune::StartPlayback");
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (controller_ == nullptr || Registered(capture) == nullptr) {
      return result.SetTextCStr(capture ? L"Kestrune capture device must be initialized first"
                                        : L"Kestrune playback device must be initialized first");
    }
    // The stream already flows for the other direction; the caller only has to begin taking
    // packets.
    if (Running(Registered(!capture))) return result;
  }
  // The inputs' receive ports lie two apart above the base: a search for free ones steps by two.
  return OpenOnFreePort(rtpPortChosen_, params_.RtpBasePort, 2, [this] { return controller_->Start(params_); });
}

void AudioDeviceKestrune::Stop(bool capture) {
  bool otherRuns = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!Running(Registered(capture))) {
      LogError(capture ? L"Kestrune device not started" : L"Kestrune playback device not started");
      return;
    }
    // The stopping direction is itself still Started or Draining here, so only the other one
    // decides whether the stream ends.
    otherRuns = Running(Registered(!capture));
  }
  if (!otherRuns && controller_ != nullptr) controller_->Stop();
}

void AudioDeviceKestrune::AwaitTick() {
  if (controller_ != nullptr) controller_->AwaitTick();
}

void AudioDeviceKestrune::Deinit(bool capture) {
  bool otherGone = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const IKestruneDirection* mine = Registered(capture);
    if (mine == nullptr || mine->GetStateLocked() != AudioDeviceState::Initialized) {
      LogError(L"Kestrune device not initialized");
      return;
    }
    const IKestruneDirection* other = Registered(!capture);
    // A direction still registered but back in Created no longer needs the unit.
    otherGone = other == nullptr || other->GetStateLocked() == AudioDeviceState::Created;
  }
  // CloseDevice takes the unit lock, so the block above has to release it first.
  if (otherGone) CloseDevice();
  std::lock_guard<std::mutex> lock(lock_);
  Registered(capture) = nullptr;
}

void AudioDeviceKestrune::OnUnitAudio(Kestrune::ChannelBuffers& inputs, Kestrune::ChannelBuffers& outputs,
                                      uint32_t frames) {
  // Held through both directions' client callbacks, so that their state and buffers cannot change
  // during a packet.
  std::lock_guard<std::mutex> lock(lock_);
  // The directions' buffers are made for exactly this packet size, so a packet of another size is
  // dropped. A wrong channel count below skips only the direction concerned.
  if (frames != packetSamples_) return;
  if (capture_ != nullptr && inputs.size() == captureChannels_) capture_->ProcessUnitAudio(inputs, frames);
  if (playback_ != nullptr && outputs.size() == playbackChannels_) playback_->ProcessUnitAudio(outputs, frames);
}

}  // namespace media
