#pragma once
// The UDP socket of an RTP channel: a socket of the service loop, or a self-reopening one that
// keeps trying to open in the background when its address or port is not available yet.

#include <memory>

namespace Network {

class INetManager;
class IUdpSock;

std::shared_ptr<IUdpSock> CreateRtpChannelSocket(INetManager& loop, bool autoReopen);

}  // namespace Network
