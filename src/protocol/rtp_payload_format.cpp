/*
 * Translates between audio formats and one-byte RTP payload types. Sending starts at
 * RtpStreamPayloadType, which asks for the number the protocol version gives the format and turns
 * to the stream's fixed type when the answer is 0, meaning none. Receiving uses
 * AudioFormatFromPayloadType, which recovers only as much of the format as the number carries.
 */
#include "protocol/rtp_payload_format.h"

#include <memory>

#include "media/audio_sample_traits.h"
#include "net/rtp/rtp_payload_types.h"

namespace Network {

namespace {

constexpr uint8_t kPayloadTypeAny = 80;
constexpr uint8_t kPayloadTypeOpus = 81;
constexpr uint8_t kPayloadTypeCompressedPcm = 82;
constexpr uint8_t kPayloadTypePcm24At48k = 100;
constexpr uint8_t kPayloadTypePcm24At44k1 = 101;

}  // namespace

uint8_t RtpPayloadTypeFromFormat(const media::AudioFormat* format, uint32_t protocolVersion) noexcept {
  // Versions above 5 are refused here because the tests below are open-ended, such as "3 or
  // later".
  if (format == nullptr || !format->IsValid() || protocolVersion > 5) return 0;
  const media::AudioCodecType type = format->GetCodecType();
  if (media::IsCompressedAudioCodecType(type) && protocolVersion >= 3) {
    if (type == media::AudioCodecType::OPUS) return kPayloadTypeOpus;
    // Compressed PCM at version 3 ends in the 0 below, not in 80, as this branch takes every
    // compressed codec from version 3 on.
    if (type == media::AudioCodecType::CompressedPCM && protocolVersion >= 4) return kPayloadTypeCompressedPcm;
    return 0;
  }
  if (protocolVersion >= 2) return kPayloadTypeAny;

  // Only versions 0 and 1 get here. Interleaved 24-bit stereo at 48000 Hz gives 100; at 96000 Hz
  // it keeps the 0.
  const media::AudioSampleTraits traits = media::GetAudioSampleTraits(type);
  uint8_t payloadType = 0;
  if (traits.BytesPerSample == 3 && !traits.IsPlanar && format->GetNumChans() == 2) {
    if (format->GetSampleFreq() == 48000) payloadType = kPayloadTypePcm24At48k;
    if (format->GetSampleFreq() == 44100) payloadType = kPayloadTypePcm24At44k1;
  } else if (traits.BytesPerSample == 2 && !traits.IsPlanar && !traits.IsFloat) {
    payloadType = PayloadTypeFor(static_cast<int32_t>(format->GetSampleFreq()), format->GetNumChans());
  }
  return protocolVersion == 0 ? PayloadTypeToProtocol0(payloadType) : payloadType;
}

uint8_t RtpPayloadTypeFromFormat(const media::AudioFormat& format, uint32_t protocolVersion) noexcept {
  return RtpPayloadTypeFromFormat(&format, protocolVersion);
}

uint8_t RtpStreamPayloadType(const RtpIoInfo& stream) noexcept {
  const uint8_t payloadType =
      stream.ProtocolVersion < 0 ? 0 : RtpPayloadTypeFromFormat(stream.RtpFormat, static_cast<uint32_t>(stream.ProtocolVersion));
  // The mask keeps the seven bits RTP gives a payload type, the eighth bit of that byte being the
  // marker: 0xE0 becomes 0x60, or 96.
  if (payloadType == 0 && stream.ProtocolVersion == 5 && stream.RtpFormat.IsCompressed() && stream.FixedPayloadType) {
    return static_cast<uint8_t>(*stream.FixedPayloadType & 0x7F);
  }
  return payloadType;
}

media::AudioFormatPtr AudioFormatFromPayloadType(uint8_t payloadType) {
  const uint8_t type = PayloadTypeFromProtocol0(payloadType);
  auto format = std::make_shared<media::AudioFormat>();
  if (type == kPayloadTypeOpus) format->SetCodecType(media::AudioCodecType::OPUS);
  if (type == kPayloadTypeCompressedPcm) format->SetCodecType(media::AudioCodecType::CompressedPCM);
  // 80 tells nothing of the sample size, so it skips the lookup and yields the default format, not
  // null.
  const unsigned bytesPerSample = type == kPayloadTypeAny ? 0 : BytesPerSampleOfPayloadType(type);
  if (bytesPerSample == 3 || bytesPerSample == 2) {
    format->Set(bytesPerSample == 3 ? media::AudioCodecType::PCM24Fixed : media::AudioCodecType::PCM16Fixed,
                static_cast<uint32_t>(SampleRateOfPayloadType(type)), ChannelsOfPayloadType(type), nullptr);
  }
  return format;
}

}  // namespace Network
