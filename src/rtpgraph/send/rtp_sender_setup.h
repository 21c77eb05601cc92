#pragma once
// The record a sender is initialised with: the stream record followed by what only the send side
// reads. The transport block's two addresses are the destinations of socket 0 and socket 1 (unset
// over a packet pipe); its synchronous-send flag, queue length, pipe flag, pipe manager and pipe
// name say how packets leave. A plain value; the sender keeps its own copy.

#include <memory>
#include <string>
#include <vector>

#include "net/packet.h"
#include "net/sock_addr.h"
#include "protocol/stream/rtp_stream_setup.h"

namespace Network {

// Rewrites each packet a sender is about to send into the packets that go out instead.
class IRtpPacketTransform {
 public:
  virtual ~IRtpPacketTransform() = default;
  virtual std::vector<PacketPtr> Transform(PacketPtr packet) = 0;
};

struct RtpSenderSetup : RtpStreamSetup {
  std::wstring DeviceId;   // the ingest's id: the "device_id" label of the sender's statistics
  SockAddr BindAddress1;   // local address of socket 0; the port is always replaced by 0
  SockAddr BindAddress2;   // local address of socket 1
  bool AutoReopen = false;  // self-reopening sockets that keep trying to open in the background
  std::shared_ptr<IRtpPacketTransform> PacketTransform;  // none: packets go out as made
};

}  // namespace Network
