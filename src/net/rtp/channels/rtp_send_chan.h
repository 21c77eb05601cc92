#pragma once
// One send channel of an RTP manager: a UDP socket for each of its one or two destinations, each
// sending every packet of the channel. A destination can be changed or taken away (closing its
// socket) while the channel sends. The sender takes the sockets under a short lock and sends
// outside it, so a tick never waits for a socket being opened; changes of destination are
// serialised by a lock of their own, which only they take.

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/errors/err_info.h"
#include "net/packet.h"
#include "net/rtp/manager/rtp_manager_info.h"
#include "net/sock_addr.h"

class IDebugLog;

namespace Network {

class INetManager;
class IUdpSock;

class RtpSendChan {
 public:
  // Opens a socket for each destination of `config` that is set; failures reach the debug log.
  RtpSendChan(std::wstring name, INetManager& netManager, const RtpSendChanConfig& config, bool autoReopen);
  // Closes both sockets.
  virtual ~RtpSendChan();
  RtpSendChan(const RtpSendChan&) = delete;
  RtpSendChan& operator=(const RtpSendChan&) = delete;

  // Destination 0 or 1: a set address opens its socket, or points the open one there; an unset
  // one closes it. The socket's open or address error is returned.
  [[nodiscard]] ErrInfo SetSendAddr(unsigned index, const SockAddr& address);
  // Sends the packet through every open socket; send failures reach the debug log. A null packet
  // is refused.
  [[nodiscard]] ErrInfo Send(const Packet* packet);
  // Whether either destination is set.
  bool HasDestination() const;
  uint8_t GetPayloadType() const;
  void SetPayloadType(uint8_t payloadType);

 private:
  const std::wstring _name;
  INetManager& _netManager;
  const bool _autoReopen;
  const std::shared_ptr<IDebugLog> _log;
  std::mutex _changeMutex;  // one change of destination at a time
  mutable std::mutex _mutex;
  RtpSendChanConfig _config;
  std::array<std::shared_ptr<IUdpSock>, 2> _sockets;
};

}  // namespace Network
