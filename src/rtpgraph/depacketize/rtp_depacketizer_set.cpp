/*
 * Keeps the depacketizer that suits the stream's codec and points it at one packet after another.
 * The constructor makes at most one of the two kinds and leaves the other null. Select maps the
 * payload type to a kind and returns that pointer, so a packet of the wrong kind for the stream
 * yields null without a separate codec check.
 */
#include "rtpgraph/depacketize/rtp_depacketizer_set.h"

#include "net/packet.h"
#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_payload_types.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer_compressed.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer_pcm.h"

namespace Network {

namespace {

// The two 24-bit protocol-0 types, the agreed type, and every type from the lowest 16-bit one on.
bool IsPcmPayloadType(uint8_t payloadType) noexcept {
  return payloadType == kPayloadTypePcm24Stereo48kProtocol0 || payloadType == kPayloadTypePcm24Stereo44k1Protocol0 ||
         payloadType == kPayloadTypeAgreed || payloadType >= kPayloadTypeLowestPcm16;
}

}  // namespace

RtpDepacketizerSet::RtpDepacketizerSet(const RtpIoInfo& setup, media::AudioStreamDecoderSyncPtr decoder,
                                       const media::AudioFormatPtr& payloadFormat)
    : _setup(setup) {
  // A codec type that is neither compressed nor PCM leaves both pointers null, and Select then
  // returns null for every packet.
  const media::AudioCodecType codec = setup.RtpFormat.GetCodecType();
  if (media::IsCompressedAudioCodecType(codec)) {
    _compressed = std::make_unique<RtpAudioDepacketizerCompressed>(setup, std::move(decoder), payloadFormat);
  } else if (media::IsPcmAudioCodecType(codec)) {
    _pcm = std::make_unique<RtpAudioDepacketizerPcm>(setup, payloadFormat);
  }
}

// Defined here because the header only forward-declares the two depacketizers, and unique_ptr
// needs their full types to delete them.
RtpDepacketizerSet::~RtpDepacketizerSet() = default;

IRtpAudioDepacketizer* RtpDepacketizerSet::Select(Packet& packet) {
  if (packet.GetSize() < kRtpHeaderSize) return nullptr;
  const uint8_t payloadType = GetPayloadType(packet.GetData());
  IRtpAudioDepacketizer* chosen = nullptr;
  // A fixed payload type sends every packet this way, whatever type its header carries.
  if (payloadType == kPayloadTypeOpus || payloadType == kPayloadTypeCompressedPcm || _setup.FixedPayloadType) {
    chosen = _compressed.get();
  } else if (IsPcmPayloadType(payloadType)) {
    chosen = _pcm.get();
  }
  // Successive calls return the same object, so selecting a new packet also redirects a pointer
  // kept from the previous one.
  if (chosen != nullptr) chosen->Attach(packet);
  return chosen;
}

}  // namespace Network
