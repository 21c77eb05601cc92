#pragma once
// For compressed-PCM streams: fills gaps in the timestamps with silent frames, at most one RTP
// frame each, so the stretch buffer keeps its timing across lost packets. A gap of more than M
// frames (M twice the reorder window) is reported and not filled.

#include <cstdint>
#include <optional>

#include "rtpgraph/render/rtp_packet_renderer_base.h"

namespace Network {

class RtpMissedPacketsRenderer final : public RtpPacketRendererBase {
 public:
  RtpMissedPacketsRenderer(const RtpIoInfo& stream, uint32_t missedLimitFactor);

  // The next packet passes alone, without silence before it.
  void Reset() override { _expectedTimestamp.reset(); }
  ErrInfo Process(PacketPtr packet) override;

 private:
  // A bare header and the 4-byte silent-frame header of `samples` samples.
  PacketPtr MakeSilencePacket(uint32_t samples) const;

  std::optional<uint32_t> _expectedTimestamp;
  const uint32_t _missedLimitFactor;
};

}  // namespace Network
