/*
 * Both kinds come back unopened behind one interface, so a channel opens, redirects and closes
 * them alike.
 */
#include "net/rtp/channels/rtp_channel_socket.h"

#include "net/udp/udp_sock.h"
#include "net/udp/udp_sock_auto.h"

namespace Network {

std::shared_ptr<IUdpSock> CreateRtpChannelSocket(INetManager& loop, bool autoReopen) {
  return autoReopen ? UdpSockAuto::Create(loop) : UdpSock::CreateOn(loop);
}

}  // namespace Network
