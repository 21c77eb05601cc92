#pragma once
// The RTP manager as the rest of the system makes it: it owns a manager, forwards the channel
// operations to it, relays its clock to targets of its own with itself as the source, and packs
// and unpacks planes of float samples into the PCM packets of its channels. The audio calls
// allocate nothing once the stream runs: the packet lists and payload type lists are members
// refilled on every call, and each send channel's packet is made once for its format and
// rewritten whole on every call.

#include <memory>
#include <string>
#include <vector>

#include "net/rtp/manager/rtp_manager.h"
#include "net/sync/sync_target_set.h"

namespace Network {

class RtpAudioManager final : public IRtpAudioManager, public ISyncTarget {
 public:
  RtpAudioManager(std::wstring name, INetManager& netManager);
  ~RtpAudioManager() override;

  void AddTarget(ISyncTarget* target) override;
  ErrInfo DelTarget(ISyncTarget* target) override;
  ErrInfo Init(const RtpManagerInfo& info) override { return _manager->Init(info); }
  ErrInfo Start() override { return _manager->Start(); }
  void Stop() override { _manager->Stop(); }
  bool IsStarted() const override { return _manager->IsStarted(); }
  size_t GetRecvChanCount() const override { return _manager->GetRecvChanCount(); }
  size_t GetSendChanCount() const override { return _manager->GetSendChanCount(); }
  ErrInfo SetSendChanAddr(size_t index, const SockAddr& address) override {
    return _manager->SetSendChanAddr(index, address);
  }
  ErrInfo SetSendChanAddr2(size_t index, const SockAddr& address) override {
    return _manager->SetSendChanAddr2(index, address);
  }
  ErrInfo SetPayloadType(size_t index, uint8_t payloadType) override {
    return _manager->SetPayloadType(index, payloadType);
  }
  void GetRecvPackets(RtpPacketList& packets) override { _manager->GetRecvPackets(packets); }
  uint32_t SendPackets(const RtpPacketList& packets) override { return _manager->SendPackets(packets); }
  void SetSendFilter(IRtpSendFilter* filter) override { _manager->SetSendFilter(filter); }
  bool IsStreamOk(size_t index) const override { return _manager->IsStreamOk(index); }

  void RecvAudio(const std::vector<float*>& planes, unsigned frames) override;
  void SendAudio(const std::vector<const float*>& planes, unsigned frames) override;

  // Relays the manager's notices.
  void OnSync(ISyncSource* source, int64_t position, uint32_t rate) override;

 private:
  std::unique_ptr<RtpManager> _manager;
  SyncTargetSet _targets;
  // Unpacks the received packets of one window position into the planes.
  void ReadPackets(const std::vector<float*>& planes, unsigned frames);

  RtpPacketList _recvPackets;
  std::vector<uint8_t> _recvTypes;
  RtpPacketList _sendPackets;
  std::vector<uint8_t> _sendTypes;
};

}  // namespace Network
