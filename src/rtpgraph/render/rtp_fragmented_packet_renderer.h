#pragma once
// Joins the fragments of an encoded frame split over several datagrams back into one packet:
// the first fragment's header with the extension flag cleared, then the fragments' data in
// arrival order. A frame whose last fragment arrives without the others (by the index sum), or
// whose fragments name an index outside their count, or would grow beyond the stream's largest
// payload, or that a placeholder interrupted, comes out as a bare 12-byte header, which the Opus
// decoder conceals. Unfragmented packets pass through unchanged; a placeholder drops the frame
// being gathered.

#include <cstdint>

#include "rtpgraph/render/rtp_packet_renderer_base.h"

namespace Network {

class RtpFragmentedPacketRenderer final : public RtpPacketRendererBase {
 public:
  explicit RtpFragmentedPacketRenderer(const RtpIoInfo& stream);

  void Reset() override;
  ErrInfo Process(PacketPtr packet) override;

 private:
  // The frame once this fragment ends it (complete, or a bare header); null otherwise.
  PacketPtr Reassemble(PacketPtr fragmentPacket);

  PacketPtr _reassembly;
  uint32_t _lastTimestamp = 0;
  uint32_t _fragmentSum = 0;
  bool _overflow = false;     // a fragment did not fit the largest payload
  bool _interrupted = false;  // a placeholder came while the frame was gathered
  const size_t _capacity;  // largest payload + header
};

}  // namespace Network
