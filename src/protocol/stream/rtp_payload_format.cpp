/*
 * Connects the media library's audio formats with the payload-type table of the network layer. For
 * sending, a format is reduced to a payload kind, and the table picks the number from that kind,
 * the rate, the channel count and the version. For receiving, the number is turned back into a
 * format, complete for the PCM types and codec only for Opus and compressed PCM.
 */
#include "protocol/stream/rtp_payload_format.h"

#include <memory>

#include "media/audio_sample_traits.h"
#include "net/rtp/rtp_payload_types.h"

namespace Network {

namespace {

// Compressed codecs are sorted out first, so the sample traits are consulted only for the rest.
// Planar samples and 16-bit floats fall through to OtherPcm.
RtpPayloadKind PayloadKindOf(const media::AudioFormat& format) noexcept {
  const media::AudioCodecType type = format.GetCodecType();
  if (type == media::AudioCodecType::OPUS) return RtpPayloadKind::Opus;
  if (type == media::AudioCodecType::CompressedPCM) return RtpPayloadKind::CompressedPcm;
  if (media::IsCompressedAudioCodecType(type)) return RtpPayloadKind::OtherCompressed;
  const media::AudioSampleTraits traits = media::GetAudioSampleTraits(type);
  if (traits.BytesPerSample == 3 && !traits.IsPlanar) return RtpPayloadKind::InterleavedPcm24;
  if (traits.BytesPerSample == 2 && !traits.IsPlanar && !traits.IsFloat) return RtpPayloadKind::InterleavedPcm16;
  return RtpPayloadKind::OtherPcm;
}

}  // namespace

uint8_t RtpPayloadTypeFromFormat(const media::AudioFormat* format, uint32_t protocolVersion) noexcept {
  if (format == nullptr || !format->IsValid()) return kPayloadTypeNone;
  return PayloadTypeOfStream(PayloadKindOf(*format), static_cast<int32_t>(format->GetSampleFreq()),
                             format->GetNumChans(), protocolVersion);
}

uint8_t RtpPayloadTypeFromFormat(const media::AudioFormat& format, uint32_t protocolVersion) noexcept {
  return RtpPayloadTypeFromFormat(&format, protocolVersion);
}

uint8_t RtpStreamPayloadType(const RtpIoInfo& stream) noexcept {
  const uint8_t payloadType =
      stream.ProtocolVersion < 0 ? kPayloadTypeNone
                                 : RtpPayloadTypeFromFormat(stream.RtpFormat, static_cast<uint32_t>(stream.ProtocolVersion));
  // The fixed type is a last resort: a number from the table wins over it, and at versions other
  // than 5 it is ignored.
  if (payloadType == kPayloadTypeNone && stream.ProtocolVersion == 5 && stream.RtpFormat.IsCompressed() &&
      stream.FixedPayloadType) {
    return static_cast<uint8_t>(*stream.FixedPayloadType & 0x7F);
  }
  return payloadType;
}

media::AudioFormatPtr AudioFormatFromPayloadType(uint8_t payloadType) {
  // Renumbering comes first so that the comparisons below need to know one numbering only.
  const uint8_t type = PayloadTypeFromProtocol0(payloadType);
  auto format = std::make_shared<media::AudioFormat>();
  if (type == kPayloadTypeOpus) format->SetCodecType(media::AudioCodecType::OPUS);
  if (type == kPayloadTypeCompressedPcm) format->SetCodecType(media::AudioCodecType::CompressedPCM);
  const unsigned bytesPerSample = type == kPayloadTypeAgreed ? 0 : BytesPerSampleOfPayloadType(type);
  // Any other size, including the 0 set for the agreed type, leaves the format as it stands; the
  // result is not null.
  if (bytesPerSample == 3 || bytesPerSample == 2) {
    format->Set(bytesPerSample == 3 ? media::AudioCodecType::PCM24Fixed : media::AudioCodecType::PCM16Fixed,
                static_cast<uint32_t>(SampleRateOfPayloadType(type)), ChannelsOfPayloadType(type), nullptr);
  }
  return format;
}

}  // namespace Network
