#pragma once
// The channel and packet work of the RTP manager (see rtp_manager_interface.h). Lock: the
// receive lock guards the receive sync state and every channel's slots; targets are told of a
// fresh lock (position -1) under it, and of a newer timestamp after it is released.

#include <memory>
#include <string>
#include <vector>

#include "foundation/statistics/interval_histogram.h"
#include "foundation/threads/named_mutex.h"
#include "net/rtp/manager/rtp_manager_interface.h"
#include "net/rtp/manager/rtp_recv_sync.h"
#include "net/sync/sync_target_set.h"

class IDebugLog;

namespace Network {

class RtpSendChan;

class RtpManager final : public IRtpManager, public IRtpReceiver {
 public:
  RtpManager(std::wstring name, INetManager& netManager);
  ~RtpManager() override;

  void AddTarget(ISyncTarget* target) override;
  ErrInfo DelTarget(ISyncTarget* target) override;
  ErrInfo Init(const RtpManagerInfo& info) override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override;
  size_t GetRecvChanCount() const override;
  size_t GetSendChanCount() const override;
  ErrInfo SetSendChanAddr(size_t index, const SockAddr& address) override;
  ErrInfo SetSendChanAddr2(size_t index, const SockAddr& address) override;
  ErrInfo SetPayloadType(size_t index, uint8_t payloadType) override;
  void GetRecvPackets(RtpPacketList& packets) override;
  uint32_t SendPackets(const RtpPacketList& packets) override;
  void SetSendFilter(IRtpSendFilter* filter) override;
  bool IsStreamOk(size_t index) const override;

  void OnRtpPacket(RtpRecvChan* channel, PacketPtr packet) override;

  // The payload types of the channels, in order, for the audio side: `types` is refilled, so a
  // caller that keeps one vector allocates nothing once it has grown.
  void GetRecvPayloadTypes(std::vector<uint8_t>& types) const;
  void GetSendPayloadTypes(std::vector<uint8_t>& types) const;

 private:
  ErrInfo SetSendAddr(size_t index, unsigned socketIndex, const char* method, const SockAddr& address);
  void Log(unsigned level, std::wstring text) const;

  const std::wstring _name;
  INetManager& _netManager;
  const std::shared_ptr<IDebugLog> _log;
  RtpManagerInfo _info;
  mutable NamedMutex _recvLock{L"RtpManager::RecvChansLock"};
  std::vector<std::shared_ptr<RtpRecvChan>> _recvChans;
  std::vector<std::unique_ptr<RtpSendChan>> _sendChans;
  IRtpSendFilter* _sendFilter = nullptr;
  std::vector<RtpPacket> _replacements;  // the send filter's, reused by SendPackets
  SyncTargetSet _targets;
  RtpRecvSync _recvSync;
  uint64_t _sendSequence = 0;
  uint64_t _sendTimestamp = 0;
  bool _started = false;
  IntervalHistogram _sendHistogram;
  IntervalHistogram _recvHistogram;
};

}  // namespace Network
