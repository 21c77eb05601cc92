#pragma once
// One receive channel of an RTP manager: a UDP socket on each of its one or two local addresses,
// every datagram of which goes to the manager, and the ring of packet slots that the manager
// fills by sequence number and the consumer reads one slot at a time. It says when its stream
// comes back ("Stream OK") and when a read slot is empty ("Stream ERROR"), unless the log stream
// "RtpStreams" is switched off; about once a second at most, with the count of changes left out.
// The slots are guarded by the manager's receive lock.

#include <array>
#include <memory>
#include <string>

#include "foundation/statistics/repeat_limiter.h"
#include "net/component_info.h"
#include "net/rtp/manager/rtp_manager_info.h"
#include "net/rtp/channels/rtp_packet_ring.h"
#include "net/udp/udp_sock_interface.h"

class IDebugLog;

namespace Network {

class INetManager;

class RtpRecvChan final : public IUdpReceiver, public std::enable_shared_from_this<RtpRecvChan> {
 public:
  static std::shared_ptr<RtpRecvChan> Create(const ComponentInfo& componentInfo, INetManager& netManager,
                                             const RtpRecvChanInfoEx& infoEx, bool autoReopen);
  RtpRecvChan(const ComponentInfo& componentInfo, INetManager& netManager, const RtpRecvChanInfoEx& infoEx,
              bool autoReopen);
  ~RtpRecvChan() override;

  // Opens a socket on each address that is set. A self-reopening socket that cannot be opened
  // goes on trying and Init succeeds; a plain one fails it with the open's error (an address in
  // use, say), since the channel would receive nothing.
  [[nodiscard]] ErrInfo Init();
  // Closes and drops the sockets; no packet is delivered once it returns.
  void Stop();

  const std::wstring& GetName() const noexcept { return _name; }
  const RtpRecvChanConfig& GetConfig() const noexcept { return _config; }
  // Stores a packet `offset` slots ahead of the read position; nothing beyond the ring.
  void StorePacket(uint64_t offset, PacketPtr packet);
  // The packet at the read position, or nothing; the read position moves on.
  PacketPtr PopPacket();
  // Whether the last read slot held a packet.
  bool IsStreamOk() const noexcept { return _streamOk; }

  void OnDatagramReceived(IUdpSock* source, PacketPtr packet, const SockAddr& sender) override;
  void OnError(IUdpSock* source, ErrInfo error) override;
  void OnClose(IUdpSock* source, ErrInfo error) override;

 private:
  const std::wstring _name;
  const RtpRecvChanConfig _config;
  IRtpReceiver* const _receiver;
  INetManager& _netManager;
  const bool _autoReopen;
  const std::shared_ptr<IDebugLog> _log;
  const bool _streamLog;
  RtpPacketRing _ring;
  bool _streamOk = false;
  bool _shownOk = false;  // the state the last line showed
  uint64_t _changesNotShown = 0;
  RepeatLimiter _streamLines;
  std::array<std::shared_ptr<IUdpSock>, 2> _sockets;
};

}  // namespace Network
