/*
 * Builds a depacketizer for a single packet and returns it already attached. The payload type from
 * the packet's header picks the kind, and the stream's codec type must then agree. A disagreement
 * gives null; the other kind is not tried instead.
 */
#include "rtpgraph/depacketize/create_depacketizer.h"

#include "net/packet.h"
#include "net/rtp/rtp_header.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer_compressed.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer_pcm.h"

namespace Network {

namespace {

bool IsPcmPayloadType(uint8_t payloadType) noexcept {
  return payloadType == 72 || payloadType == 74 || payloadType == 80 || payloadType >= 84;
}

}  // namespace

std::unique_ptr<IRtpAudioDepacketizer> CreateDepacketizer(Packet& packet, const RtpIoInfo& setup,
                                                          const media::AudioStreamDecoderSyncPtr& decoder,
                                                          const media::AudioFormatPtr& payloadFormat) {
  // Checked before the payload type is read out of the header. A packet of exactly the header's
  // size passes and is treated as one with an empty payload.
  if (packet.GetSize() < kRtpHeaderSize) return nullptr;
  const uint8_t payloadType = GetPayloadType(packet.GetData());
  const media::AudioCodecType codec = setup.RtpFormat.GetCodecType();
  // A fixed payload type overrides the packet's own, so a PCM stream that sets it gets null here
  // even for type 84.
  if (payloadType == 81 || payloadType == 82 || setup.FixedPayloadType) {
    if (!media::IsCompressedAudioCodecType(codec)) return nullptr;
    return std::make_unique<RtpAudioDepacketizerCompressed>(packet, setup, decoder, payloadFormat);
  }
  if (IsPcmPayloadType(payloadType) && media::IsPcmAudioCodecType(codec)) {
    return std::make_unique<RtpAudioDepacketizerPcm>(packet, setup, payloadFormat);
  }
  return nullptr;
}

}  // namespace Network
