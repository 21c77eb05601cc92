#include "net/rtp/manager/rtp_audio_manager.h"

#include <algorithm>
#include <utility>

#include "foundation/statistics/duration_logger.h"
#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_payload_types.h"

namespace Network {

namespace {

// The audio channels a receive channel delivers: those of its payload type, two for 0.
unsigned ExpectedChannels(uint8_t payloadType) {
  return payloadType == 0 ? 2 : ChannelsOfPayloadType(payloadType);
}

// Whether `packet`, made by CreatePcmPacket for an earlier call, serves `frames` frames of
// `payloadType`: every sample of it is written again, and SendPackets stamps its sequence number
// and timestamp, so the rest of its header stays as made.
bool FitsPcmPacket(const PacketPtr& packet, uint8_t payloadType, unsigned frames) {
  return packet && packet->GetSize() == PcmPacketSize(payloadType, frames) &&
         GetPayloadType(packet->GetData()) == payloadType;
}

}  // namespace

std::unique_ptr<IRtpAudioManager> IRtpAudioManager::Create(std::wstring name, INetManager& netManager) {
  return std::make_unique<RtpAudioManager>(std::move(name), netManager);
}

RtpAudioManager::RtpAudioManager(std::wstring name, INetManager& netManager)
    : _manager(std::make_unique<RtpManager>(std::move(name), netManager)) {
  _manager->AddTarget(this);
}

// The manager goes first: once its sockets are closed nothing notifies this object any more.
RtpAudioManager::~RtpAudioManager() { _manager.reset(); }

void RtpAudioManager::AddTarget(ISyncTarget* target) { _targets.Add(target); }

ErrInfo RtpAudioManager::DelTarget(ISyncTarget* target) {
  return _targets.Remove(target, ERR_INFO("Network::RtpAudioManager::DelTarget"));
}

void RtpAudioManager::OnSync(ISyncSource* /*source*/, int64_t position, uint32_t rate) {
  _targets.Notify(this, position, rate);
}

void RtpAudioManager::RecvAudio(const std::vector<float*>& planes, unsigned frames) {
  DurationLogger duration(L"RtpAudioManager::RecvAudio");
  _manager->GetRecvPackets(_recvPackets);
  ReadPackets(planes, frames);
  // Back to their sockets' pools now rather than a call later.
  for (PacketPtr& packet : _recvPackets) packet.reset();
}

void RtpAudioManager::ReadPackets(const std::vector<float*>& planes, unsigned frames) {
  _manager->GetRecvPayloadTypes(_recvTypes);
  size_t planeCount = 0;
  for (uint8_t payloadType : _recvTypes) planeCount += ExpectedChannels(payloadType);
  if (_recvTypes.empty() || _recvPackets.size() != _recvTypes.size() || planeCount != planes.size()) return;

  size_t next = 0;
  for (size_t k = 0; k < _recvTypes.size(); ++k) {
    const unsigned channels = ExpectedChannels(_recvTypes[k]);
    if (_recvPackets[k]) {
      const RtpPacket packet = RtpPacket::View(*_recvPackets[k]);
      // A packet of another shape ends the delivery: this and the later planes stay as they are.
      if (packet.GetChannelCount() != channels || packet.GetFrameCount() != frames) return;
      for (unsigned l = 0; l < channels; ++l) {
        if (float* plane = planes[next + l]) packet.ReadChannel(plane, l, 1, 0, frames);
      }
    } else {
      for (unsigned l = 0; l < channels; ++l) {
        if (float* plane = planes[next + l]) std::fill(plane, plane + frames, 0.0f);
      }
    }
    next += channels;
  }
}

void RtpAudioManager::SendAudio(const std::vector<const float*>& planes, unsigned frames) {
  _manager->GetSendPayloadTypes(_sendTypes);
  size_t planeCount = 0;
  for (uint8_t payloadType : _sendTypes) planeCount += ChannelsOfPayloadType(payloadType);
  if (planeCount != planes.size()) return;

  _sendPackets.resize(_sendTypes.size());
  size_t next = 0;
  for (size_t k = 0; k < _sendTypes.size(); ++k) {
    const uint8_t payloadType = _sendTypes[k];
    if (!FitsPcmPacket(_sendPackets[k], payloadType, frames)) _sendPackets[k] = CreatePcmPacket(payloadType, frames);
    RtpPacket packet = RtpPacket::View(*_sendPackets[k]);
    const unsigned channels = ChannelsOfPayloadType(payloadType);
    for (unsigned j = 0; j < channels; ++j, ++next) {
      if (planes[next] != nullptr) {
        packet.WriteChannel(planes[next], j, 1);
      } else {
        packet.FillSilence(j, 0, frames);
      }
    }
  }
  _manager->SendPackets(_sendPackets);
}

}  // namespace Network
