#pragma once
// The send step of a sender, for tests that compare packets byte for byte: each packet stamped
// in turn with the counters and the SSRC, as a plain byte vector.

#include <cstdint>
#include <vector>

#include "net/packet.h"
#include "rtpgraph/format/encoded_frame_fragments.h"
#include "rtpgraph/format/rtp_send_counters.h"

namespace rtp_graph_test {

using Bytes = std::vector<uint8_t>;

// Stamps and copies out every packet; the frame counter grows by `framesPerPacket` after each
// packet (PCM) or, when 0, stays (the packets of one encoded frame).
inline std::vector<Bytes> SendThrough(Network::RtpSendCounters& counters, std::vector<Network::PacketPtr> packets,
                                      uint32_t ssrc, uint64_t framesPerPacket = 0) {
  std::vector<Bytes> datagrams;
  for (const Network::PacketPtr& packet : packets) {
    counters.StampHeader(packet->GetData(), ssrc);
    datagrams.emplace_back(packet->GetData(), packet->GetData() + packet->GetSize());
    counters.AddFrames(framesPerPacket);
  }
  return datagrams;
}

// The packets of one encoded frame, in order (no pool).
inline std::vector<Network::PacketPtr> EncodedFramePackets(const uint8_t* frame, size_t bytes, uint8_t payloadType,
                                                           bool overPipe) {
  std::vector<Network::PacketPtr> packets;
  (void)Network::PacketizeEncodedFrame(frame, bytes, payloadType, overPipe, nullptr,
                                       [&](Network::PacketPtr packet, bool) { packets.push_back(std::move(packet)); });
  return packets;
}

}  // namespace rtp_graph_test
