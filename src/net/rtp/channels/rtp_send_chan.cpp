/*
 * Keeps up to two sockets that SetSendAddr opens, redirects or closes and that Send reads as a
 * snapshot. Construction and destruction go through SetSendAddr too, so a socket has one path in
 * and out. Where both locks are needed, _changeMutex is taken before _mutex.
 */
#include "net/rtp/channels/rtp_send_chan.h"

#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "net/rtp/channels/rtp_channel_socket.h"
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

RtpSendChan::~RtpSendChan() {
  ErrInfo first = SetSendAddr(0, SockAddr());
  ErrInfo second = SetSendAddr(1, SockAddr());
}

ErrInfo RtpSendChan::SetSendAddr(unsigned index, const SockAddr& address) {
  ErrInfo result = ERR_INFO("Network::RtpSendChan::SetSendAddr");
  if (index >= _sockets.size()) return result.SetTextCStr(L"Invalid socket index");
  // Held through the open, so two changes of one index cannot both find no socket and each open
  // one.
  std::lock_guard<std::mutex> change(_changeMutex);
  std::shared_ptr<IUdpSock> socket;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    (index == 0 ? _config.Address1 : _config.Address2) = address;
    // This copy keeps the socket alive past the reset below, so that it can be closed outside
    // _mutex.
    socket = _sockets[index];
    if (!address.IsSet()) _sockets[index].reset();
  }
  if (!address.IsSet()) {
    if (socket) socket->Close();
    return result;
  }
  LogWrite(_log, 2,
           FormatWString(L"RtpSendChan \"%ls\": Init: RTP output #%u to %ls", _name.c_str(), index,
                         address.ToString().c_str()));
  // Redirected in place, so the slot stays as it is; on an error _config already holds the new
  // address.
  if (socket) return socket->SetSendAddr(address);
  // Opened before the sender can see it; kept when the open fails (a self-reopening one retries).
  socket = CreateRtpChannelSocket(_netManager, _autoReopen);
  UdpSockOpenParams params;
  params.SendAddr = address;
  ErrInfo opened = socket->Open(params);
  std::lock_guard<std::mutex> lock(_mutex);
  // After a failed open, the next set address goes to this same socket through its SetSendAddr.
  _sockets[index] = std::move(socket);
  return opened;
}

ErrInfo RtpSendChan::Send(const Packet* packet) {
  ErrInfo result = ERR_INFO("Network::RtpSendChan::Send");
  if (packet == nullptr) return result.SetTextCStr(L"Can not send empty packet");
  std::array<std::shared_ptr<IUdpSock>, 2> sockets;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The copies keep both sockets alive through the loop, so a send that overlaps a change may
    // still use a socket just closed.
    sockets = _sockets;
  }
  for (const std::shared_ptr<IUdpSock>& socket : sockets) {
    // The socket counts its failures; its error state logs a failure that starts about once a
    // second at most, one that lasts once a minute.
    if (socket) ErrInfo sent = socket->Send(packet->GetData(), packet->GetSize(), SockAddr());
  }
  // Socket failures, or having no socket at all, do not change this result.
  return result;
}

bool RtpSendChan::HasDestination() const {
  std::lock_guard<std::mutex> lock(_mutex);
  // Judged by the configured addresses, so it is true even when the socket failed to open.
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
