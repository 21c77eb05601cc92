/*
 * Stamps RTP headers from two 64-bit counters that keep running while the narrower header fields
 * wrap: packet 65536 carries sequence number 0 again.
 */
#include "rtpgraph/format/rtp_send_counters.h"

#include "net/rtp/rtp_header.h"

namespace Network {

void RtpSendCounters::StampHeader(uint8_t* header, uint32_t ssrc) noexcept {
  SetSequenceNumber(header, static_cast<uint32_t>(_packets & 0xFFFF));
  SetTimestamp(header, static_cast<uint32_t>(_frames));
  SetSsrc(header, ssrc);
  ++_packets;
}

uint32_t RtpStreamSsrc(const RtpTransportParams& transport) noexcept {
  return transport.UseTcp ? 0 : transport.Address1.GetPort();
}

}  // namespace Network
