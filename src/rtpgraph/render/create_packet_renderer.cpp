/*
 * Chooses a packet renderer by the codec type of the stream's RTP format, and returns null for a
 * type that gets none, which callers must check.
 */
#include "rtpgraph/render/create_packet_renderer.h"

#include "rtpgraph/render/rtp_fragmented_packet_renderer.h"
#include "rtpgraph/render/rtp_missed_packets_renderer.h"

namespace Network {

std::unique_ptr<IRtpAudioPacketRenderer> CreatePacketRenderer(const RtpIoInfo& stream, uint32_t reorderWindow) {
  switch (stream.RtpFormat.GetCodecType()) {
    case media::AudioCodecType::OPUS:
    case media::AudioCodecType::G726:
    case media::AudioCodecType::AC_OTHER:
      return std::make_unique<RtpFragmentedPacketRenderer>(stream);
    case media::AudioCodecType::CompressedPCM:
      // A window of 8 lets gaps of up to 16 frames be filled.
      return std::make_unique<RtpMissedPacketsRenderer>(stream, 2 * reorderWindow);
    default:
      return nullptr;
  }
}

}  // namespace Network
