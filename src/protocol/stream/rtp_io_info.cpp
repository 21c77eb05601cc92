/*
 * Derives packet figures from a stream's description: the largest payload in bytes, the sample
 * frames in one RTP frame, and a log text. The two calculations look first at the codec, then at
 * its parameters, and turn to a fixed limit or the packet length where the parameters are missing.
 * They change nothing in the description, so their results follow its current members.
 */
#include "protocol/stream/rtp_io_info.h"

#include <algorithm>

#include "foundation/text/format.h"
#include "media/audio_sample_traits.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"

namespace Network {

namespace {

// Every payload of a UDP stream fits one datagram of 1472 bytes with room for the header and a
// fragment's extension; formats the table does not know get the datagram less the header.
constexpr uint64_t kUdpPayloadLimit = 1420;
// 1472 less the 12 bytes of a fixed RTP header.
constexpr uint64_t kOtherPayloadLimit = 1460;
// The compressed-PCM payload begins with a 2-byte frame header.
constexpr uint64_t kCompressedPcmHeaderBytes = 2;

// Frames in `milliseconds` at `rate`, the product taken in 64 bits before the division.
uint64_t FramesIn(uint32_t rate, uint64_t milliseconds) { return uint64_t{rate} * milliseconds / 1000; }

}  // namespace

uint64_t RtpIoInfo::GetMaxPayloadLength() const noexcept {
  // Older peers get the one limit whatever the codec or transport; a negative version falls here
  // too.
  if (ProtocolVersion <= 2) return kUdpPayloadLimit;
  const media::AudioCodecType type = RtpFormat.GetCodecType();
  const uint32_t rate = RtpFormat.GetSampleFreq();
  const uint32_t channels = RtpFormat.GetNumChans();
  if (media::IsPcmAudioCodecType(type)) {
    if (!UseTcp || !RtpAudioDataLength) return kUdpPayloadLimit;
    const uint64_t bytesPerSample = media::GetAudioSampleTraits(type).BytesPerSample;
    // Stereo 24-bit at 48000 Hz with 5 ms packets: 2 * 3 * 240 = 1440 bytes, which a pipe may
    // carry although it exceeds the UDP limit.
    return channels * bytesPerSample * FramesIn(rate, *RtpAudioDataLength);
  }
  if (!media::IsCompressedAudioCodecType(type)) return kOtherPayloadLimit;
  const media::CodecParametersPtr& parameters = RtpFormat.GetCodecParameters();
  switch (type) {
    case media::AudioCodecType::OPUS: {
      const auto* opus = parameters ? parameters->AsOpus() : nullptr;
      return opus != nullptr ? opus->MaxEncodedLength : kUdpPayloadLimit;
    }
    case media::AudioCodecType::CompressedPCM: {
      const auto* cpcm = parameters ? parameters->AsCompressedPcm() : nullptr;
      if (cpcm == nullptr) return kUdpPayloadLimit;
      const uint64_t bytesPerSample = media::GetAudioSampleTraits(cpcm->PcmCodecType).BytesPerSample;
      // The frame is sized as if uncompressed. Stereo 16-bit at 48000 Hz and 10 ms gives 2 * 2 *
      // 480 + 2 = 1922, which the next line cuts to 1420 over UDP.
      const uint64_t frame = channels * bytesPerSample * FramesIn(rate, cpcm->FrameLengthMs) + kCompressedPcmHeaderBytes;
      return std::min<uint64_t>(frame, UseTcp ? cpcm->MaxEncodedLength : kUdpPayloadLimit);
    }
    case media::AudioCodecType::G726:
      return kUdpPayloadLimit;
    default:
      return kOtherPayloadLimit;
  }
}

std::optional<uint64_t> RtpIoInfo::GetFrameSamples() const noexcept {
  const uint64_t rate = RtpFormat.GetSampleFreq();
  const media::CodecParametersPtr& parameters = RtpFormat.GetCodecParameters();
  if (RtpFormat.GetCodecType() == media::AudioCodecType::OPUS && parameters && parameters->AsOpus() != nullptr) {
    const uint32_t durationUs = parameters->AsOpus()->GetFrameDurationUs();
    // The sentinel must be caught before the arithmetic, which would otherwise turn it into a
    // frame count.
    if (durationUs == media::kOpusNoFrameDurationUs) return std::nullopt;
    // Dividing the rate first loses nothing at Opus's own rates, which are whole kilohertz: 48000
    // Hz and 2500 us give 48 * 2500 / 1000 = 120.
    return rate / 1000 * durationUs / 1000;
  }
  if (RtpFormat.GetCodecType() == media::AudioCodecType::CompressedPCM && parameters &&
      parameters->AsCompressedPcm() != nullptr) {
    return rate / 1000 * parameters->AsCompressedPcm()->FrameLengthMs;
  }
  if (!RtpAudioDataLength) return std::nullopt;
  // A fraction of a frame is dropped: 44100 Hz and 5 ms give 220, not 220.5.
  return FramesIn(RtpFormat.GetSampleFreq(), *RtpAudioDataLength);
}

std::wstring RtpIoInfo::ToString() const {
  const std::wstring text =
      FormatWString(L"[%ls], transport=%ls, protocol=%d, sync=[%ls:%ls]", RtpFormat.ToString().c_str(),
                    PipeManager != nullptr ? L"TCP" : L"UDP", ProtocolVersion,
                    RtpIoSyncSchemeToName(SyncParams.Scheme).data(),
                    RtpIoResamplerTypeToName(SyncParams.ResamplerType).data());
  if (!RtpAudioDataLength) return text;
  return FormatWString(L"%ls, rtp_frame=[%dms]", text.c_str(), static_cast<int>(*RtpAudioDataLength));
}

}  // namespace Network
