// The audio side of a unit controller: Start, the tick of every sync call, Stop.

#include <algorithm>
#include <optional>

#include "net/rtp/rtp_payload_types.h"
#include "units/controllers/device_base.h"
#include "units/messages/unit_state_msgs.h"

namespace Kestrune {
namespace {

// The payload type of the unit's streams; none for a rate the units do not run at.
std::optional<uint8_t> UnitPayloadType(uint32_t sampleRate, uint32_t audioProtocol) {
  const bool current = audioProtocol >= Network::kAgreedPayloadTypeVersion;
  if (sampleRate == 48000) {
    return current ? Network::kPayloadTypePcm24Stereo48k : Network::kPayloadTypePcm24Stereo48kProtocol0;
  }
  if (sampleRate == 44100) {
    return current ? Network::kPayloadTypePcm24Stereo44k1 : Network::kPayloadTypePcm24Stereo44k1Protocol0;
  }
  return std::nullopt;
}

// The port of the last of `count` streams two ports apart from `first` fits a port number.
bool PortsFit(uint32_t first, uint32_t count) { return count == 0 || first + 2 * (count - 1) <= 0xFFFF; }

}  // namespace

ErrInfo DeviceBase::Start(const DeviceAudioParams& params) {
  ErrInfo result = ERR_INFO("Kestrune::DeviceBase::Start");
  if (_state.load() != UnitState::Connected) return result.SetTextCStr(L"Cannot start: device not connected");
  const DeviceInfo info = GetDeviceInfo();
  const std::optional<uint8_t> payloadType = UnitPayloadType(info.SampleRate, info.AudioProtocol);
  if (!payloadType) return result.SetTextCStr(L"Cannot start: invalid sample frequency");
  if (!PortsFit(uint32_t{params.RtpBasePort} + 2, info.Inputs) || !PortsFit(info.RtpPort, info.Outputs)) {
    return result.SetTextCStr(L"Cannot start: RTP port out of range");
  }

  _rtpManager.reset();
  _rtpManager = Network::IRtpAudioManager::Create(L"KestruneDevice.RtpManager", _rtpLoop);
  if (_rtpManager == nullptr) return result.SetTextCStr(L"Can not create objects");
  _audioParams = params;
  // Before Init: no packet can arrive yet, and until the state is RtpActive a tick does nothing.
  _rtpManager->AddTarget(this);
  AllocateChannelBuffers(info);

  const Network::RtpManagerInfo managerInfo = MakeManagerInfo(info, *payloadType);
  ErrInfo step = _rtpManager->Init(managerInfo);
  if (step.IsOk()) step = RouteInputsToChannels(managerInfo);
  if (step.IsOk()) step = _rtpManager->Start();
  if (!step.IsOk()) {
    ResetAudio();
    return step;
  }
  _state.store(UnitState::RtpActive);
  return result;
}

Network::RtpManagerInfo DeviceBase::MakeManagerInfo(const DeviceInfo& info, uint8_t payloadType) const {
  Network::RtpManagerInfo managerInfo;
  managerInfo.SampleFreq = info.SampleRate;
  managerInfo.PacketSmplSize = kUnitFrameSamples;
  managerInfo.RecvBufferSize = _audioParams.BufferFrames;
  managerInfo.RecvStartPos = _audioParams.PeriodFrames;
  for (uint32_t i = 0; i < info.Inputs; ++i) {
    Network::RtpRecvChanConfig channel;
    channel.SetUdp(_settings.LocalAddress, L"", static_cast<int>(_audioParams.RtpBasePort + 2 + 2 * i));
    channel.PayloadType = Network::kPayloadTypeNone;  // two channels, whatever the unit sends
    managerInfo.RecvChans.push_back(channel);
  }
  for (uint32_t i = 0; i < info.Outputs; ++i) {
    Network::RtpSendChanConfig channel;
    channel.SetUdp(_settings.UnitAddress, L"", static_cast<int>(info.RtpPort + 2 * i));
    channel.PayloadType = payloadType;
    managerInfo.SendChans.push_back(channel);
  }
  return managerInfo;
}

void DeviceBase::AllocateChannelBuffers(const DeviceInfo& info) {
  const size_t captureChannels = size_t{2} * info.Inputs;
  const size_t playbackChannels = size_t{2} * info.Outputs;
  _captureBuffers.assign(captureChannels, nullptr);
  _playbackBuffers.assign(playbackChannels, nullptr);
  _sendPlanes.assign(playbackChannels, nullptr);
  _captureSamples.assign(captureChannels * kUnitFrameSamples, 0.0f);
  for (size_t c = 0; c < captureChannels; ++c) _captureBuffers[c] = _captureSamples.data() + c * kUnitFrameSamples;
  _playbackSamples.clear();
  if (_audioParams.OwnPlaybackBuffers) {
    _playbackSamples.assign(playbackChannels * kUnitFrameSamples, 0.0f);
    for (size_t c = 0; c < playbackChannels; ++c) _playbackBuffers[c] = _playbackSamples.data() + c * kUnitFrameSamples;
  }
}

ErrInfo DeviceBase::RouteInputsToChannels(const Network::RtpManagerInfo& info) {
  auto routes = std::make_shared<Network::JsonMsgSetInputs>();
  for (const Network::RtpRecvChanConfig& channel : info.RecvChans) {
    // An unset address is written "off".
    routes->Inputs.push_back(Network::UnitInputRoute{true, channel.Address1});
  }
  ErrInfo sent = SendMessageToDevice(routes, true);
  if (!sent.IsOk()) return sent;
  return RequestInputs(true);
}

void DeviceBase::SwitchInputsOff() {
  auto routes = std::make_shared<Network::JsonMsgSetInputs>();
  routes->Inputs.assign(GetInputCount(), Network::UnitInputRoute{true, Network::SockAddr{}});
  ErrInfo dropped = SendMessageToDevice(routes, true);
  if (dropped.IsOk()) dropped = RequestInputs(true);
}

void DeviceBase::OnSync(Network::ISyncSource* /*source*/, int64_t position, uint32_t /*rate*/) {
  if (position < 0) return;
  // Held for the whole tick: Stop waits here for a tick in progress before it tears down.
  std::lock_guard<std::mutex> tick(_tickMutex);
  if (_state.load() != UnitState::RtpActive) return;
  const uint32_t frames = kUnitFrameSamples;
  _rtpManager->RecvAudio(_captureBuffers, frames);
  if (_audioParams.Callback) _audioParams.Callback(_captureBuffers, _playbackBuffers, frames);
  std::copy(_playbackBuffers.begin(), _playbackBuffers.end(), _sendPlanes.begin());
  _rtpManager->SendAudio(_sendPlanes, frames);
  if (!_audioParams.OwnPlaybackBuffers) std::fill(_playbackBuffers.begin(), _playbackBuffers.end(), nullptr);
}

void DeviceBase::Stop() {
  UnitState active = UnitState::RtpActive;
  if (!_state.compare_exchange_strong(active, UnitState::Connected)) return;
  // A tick that began before the state changed ends before the audio goes; later ones see
  // Connected and do nothing.
  AwaitTick();
  ResetAudio();
}

void DeviceBase::AwaitTick() { std::lock_guard<std::mutex> tick(_tickMutex); }

void DeviceBase::ResetAudio() {
  if (_rtpManager != nullptr) _rtpManager->Stop();
  SwitchInputsOff();
  _rtpManager.reset();
  _captureBuffers.clear();
  _playbackBuffers.clear();
  _sendPlanes.clear();
  _captureSamples = {};
  _playbackSamples = {};
  _audioParams = DeviceAudioParams{};
}

}  // namespace Kestrune
