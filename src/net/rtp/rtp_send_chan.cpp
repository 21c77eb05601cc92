/*
 * Sends each packet to up to two UDP destinations, with one socket for each. The constructor,
 * later address changes and the destructor all go through SetSendAddr, which opens, redirects or
 * closes the socket of one index. One mutex guards the sockets and the stored configuration, so an
 * address change waits for a running Send and the other way round.
 */
#include "net/rtp/rtp_send_chan.h"

#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "net/rtp/rtp_channel_socket.h"
#include "net/udp/udp_sock_interface.h"

namespace Network {

RtpSendChan::RtpSendChan(std::wstring name, INetManager& netManager, const RtpSendChanConfig& config, bool autoReopen)
    : _name(name.empty() ? L"RtpSendChan" : std::move(name)),
      _netManager(netManager),
      _autoReopen(autoReopen),
      _log(GetEnvironmentDebugLog()),
      _config(config) {
  // Failures report themselves when dropped.
  ErrInfo first = SetSendAddr(0, config.Address1);
  ErrInfo second = SetSendAddr(1, config.Address2);
}

// An unset address makes SetSendAddr close and release the socket of that index.
RtpSendChan::~RtpSendChan() {
  ErrInfo first = SetSendAddr(0, SockAddr());
  ErrInfo second = SetSendAddr(1, SockAddr());
}

ErrInfo RtpSendChan::SetSendAddr(unsigned index, const SockAddr& address) {
  ErrInfo result = ERR_INFO("Network::RtpSendChan::SetSendAddr");
  if (index >= _sockets.size()) return result.SetTextCStr(L"Invalid socket index");
  // The mutex is not recursive: code below must not call another method of this class that locks
  // it. It stays held while the socket is opened.
  std::lock_guard<std::mutex> lock(_mutex);
  (index == 0 ? _config.Address1 : _config.Address2) = address;
  std::shared_ptr<IUdpSock>& socket = _sockets[index];
  if (!address.IsSet()) {
    if (socket) socket->Close();
    socket.reset();
    return result;
  }
  LogWrite(_log, 2,
           FormatWString(L"RtpSendChan \"%ls\": Init: RTP output #%u to %ls", _name.c_str(), index,
                         address.ToString().c_str()));
  // An existing socket is redirected instead of being replaced. A new one is stored before Open,
  // so it stays in its slot whatever Open returns.
  if (socket) return socket->SetSendAddr(address);
  socket = CreateRtpChannelSocket(_netManager, _autoReopen);
  UdpSockOpenParams params;
  params.SendAddr = address;
  return socket->Open(params);
}

// The error returned tells only of an empty packet; a socket's failure does not reach the caller,
// nor does it keep the packet from the other destination. Without sockets the call succeeds and
// sends nothing.
ErrInfo RtpSendChan::Send(const SharedPacketPtr& packet) {
  ErrInfo result = ERR_INFO("Network::RtpSendChan::Send");
  if (!packet) return result.SetTextCStr(L"Can not send empty packet");
  std::lock_guard<std::mutex> lock(_mutex);
  for (const std::shared_ptr<IUdpSock>& socket : _sockets) {
    // The socket counts its failures and logs at most one a minute.
    if (socket) ErrInfo sent = socket->Send(packet->GetData(), packet->GetSize(), SockAddr());
  }
  return result;
}

// Goes by the configured addresses, not by whether their sockets opened.
bool RtpSendChan::HasDestination() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _config.Address1.IsSet() || _config.Address2.IsSet();
}

uint8_t RtpSendChan::GetPayloadType() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _config.PayloadType;
}

void RtpSendChan::SetPayloadType(uint8_t payloadType) {
  std::lock_guard<std::mutex> lock(_mutex);
  _config.PayloadType = payloadType;
}

}  // namespace Network
