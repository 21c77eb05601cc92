#pragma once
// The configuration an RTP manager takes in Init: sample rate, packet length, receive window and
// one record per receive and send channel; and the record a receive channel is created from.
// Plain values: copied, compared and destroyed member by member.

#include <cstdint>
#include <vector>

#include "foundation/errors/err_info.h"
#include "net/rtp/rtp_transport_params.h"

namespace Network {

class IRtpReceiver;

// One receive channel: the local addresses it listens on (one socket per address that is set)
// and the payload type it expects (0: two audio channels).
struct RtpRecvChanConfig : RtpTransportParams {
  uint8_t PayloadType = 0;
};

// One send channel: the destinations every packet goes to and the payload type of the packets
// its owner builds. The three owner values are kept with the channel for its owner; the manager
// copies them and never reads them.
struct RtpSendChanConfig : RtpRecvChanConfig {
  bool OwnerFlag = false;
  int32_t OwnerCount = 0;
  int32_t OwnerValue = 0;
};

// What a receive channel is created from: its configuration, where it hands its packets, and
// its number of packet slots.
struct RtpRecvChanInfoEx : RtpRecvChanConfig {
  IRtpReceiver* Receiver = nullptr;  // not owned
  uint32_t RingSize = 9;
};

struct RtpManagerInfo {
  uint32_t SampleFreq = 0;       // Hz, of every channel; the rate sync targets are told
  uint32_t PacketSmplSize = 0;   // frames per packet; the send timestamp's step
  uint32_t RecvBufferSize = 9;   // the receive window in packets: slots per receive channel
  uint32_t RecvStartPos = 5;     // where a packet after a sync lock lands in the window
  std::vector<RtpRecvChanConfig> RecvChans;
  std::vector<RtpSendChanConfig> SendChans;
  bool AutoReopen = false;       // self-reopening sockets instead of plain ones

  // Refuses a rate or packet length of 0, and a window that has no slot or whose start
  // position lies outside it (the first packet after every lock would then be dropped and the
  // next one lose the lock again).
  [[nodiscard]] ErrInfo IsValid() const;
};

}  // namespace Network
