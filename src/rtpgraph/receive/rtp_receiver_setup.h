#pragma once
// The set-up of an RTP stretch receiver: the stream record and what its reorder queue and inputs
// need. Built by the stretch transceiver; a plain value.

#include <array>
#include <cstdint>

#include "net/sock_addr.h"
#include "protocol/stream/rtp_stream_setup.h"

namespace Network {

struct RtpReceiverSetup : RtpStreamSetup {
  uint32_t ReorderWindow = 2;  // the reorder queue's window, in packets
  int32_t LateLimit = 200;     // packets further behind resynchronise the queue
  bool UseSelfReopeningSockets = false;
  // The server's RTP addresses (those the stream is sent to): a datagram from any other host is
  // dropped unread. Both unset: every host is heard (a receiver with no sender beside it).
  std::array<SockAddr, 2> ServerAddresses;
};

}  // namespace Network
