#pragma once
// The set-up of an RTP stretch receiver: the stream record and what its reorder queue and inputs
// need. Built by the stretch transceiver; a plain value.

#include <cstdint>

#include "protocol/rtp_stream_setup.h"

namespace Network {

struct RtpReceiverSetup : RtpStreamSetup {
  uint32_t ReorderWindow = 2;  // the reorder queue's window, in packets
  int32_t LateLimit = 200;     // packets further behind resynchronise the queue
  bool UseSelfReopeningSockets = false;
};

}  // namespace Network
