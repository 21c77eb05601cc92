/*
 * Compares each packet's timestamp with the one expected after the previous packet, and sends
 * silent packets through the output callback for the difference before the packet itself. The
 * expectation comes from the frames the callback reports as rendered, so its return value steers
 * the next gap. Without an expectation, as at the start or after Reset, a packet passes with no
 * check.
 */
#include "rtpgraph/render/rtp_missed_packets_renderer.h"

#include <algorithm>

#include "foundation/text/format.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/compressed_pcm/compressed_pcm_frame_header.h"
#include "net/rtp/rtp_header.h"
#include "protocol/stream/rtp_payload_format.h"
#include "rtpgraph/format/pcm_payload.h"

namespace Network {

namespace {

constexpr const char* kMissedPacketsProcess = "Network::RtpMissedPacketsRenderer::Process";

}  // namespace

RtpMissedPacketsRenderer::RtpMissedPacketsRenderer(const RtpIoInfo& stream, uint32_t missedLimitFactor)
    : RtpPacketRendererBase(stream, "Network::RtpMissedPacketsRenderer::Init"), _missedLimitFactor(missedLimitFactor) {}

ErrInfo RtpMissedPacketsRenderer::Process(PacketPtr packet) {
  ErrInfo result = ERR_INFO(kMissedPacketsProcess);
  // A placeholder needs no action: the loss shows as a gap at the next packet's timestamp.
  if (!packet) return result;
  if (!_output) return NotInitialized(kMissedPacketsProcess);
  if (packet->GetSize() < kRtpHeaderSize) return result;
  const uint32_t timestamp = GetTimestamp(packet->GetData());
  if (_expectedTimestamp) {
    const std::optional<uint64_t> frameSamples = _stream.GetFrameSamples();
    if (!frameSamples || *frameSamples == 0) {
      result.SetText(L"Couldn't calculate frame size, RtpContext is corrupted");
    } else {
      // Unsigned subtraction survives the 32-bit wrap: expected 4294967200 and received 160 give
      // 256. A packet slightly behind gives a huge gap, normally beyond the limit.
      uint32_t gap = timestamp - *_expectedTimestamp;
      if (gap > uint64_t{_missedLimitFactor} * *frameSamples) {
        result.SetText(FormatWString(L"Too many missed samples: %u", gap));
      } else {
        // With 480-sample frames, a gap of 1000 becomes silences of 480, 480 and 40.
        while (gap != 0) {
          const auto samples = static_cast<uint32_t>(std::min<uint64_t>(*frameSamples, gap));
          (void)_output(MakeSilencePacket(samples));
          gap -= samples;
        }
      }
    }
  }
  const media::SampleCounter rendered = _output(std::move(packet));
  // Set even after a gap was refused, so the next packet is measured from the new position and one
  // jump is reported once.
  _expectedTimestamp = timestamp + static_cast<uint32_t>(rendered.Samples);
  return result;
}

PacketPtr RtpMissedPacketsRenderer::MakeSilencePacket(uint32_t samples) const {
  const media::AudioFormat& format = _stream.RtpFormat;
  media::AudioCodecType pcmType = media::AudioCodecType::PCM16Fixed;
  if (const media::CodecParametersPtr& parameters = format.GetCodecParameters();
      parameters && parameters->AsCompressedPcm() != nullptr) {
    pcmType = parameters->AsCompressedPcm()->PcmCodecType;
  }
  media::CompressedPcmFrameHeader header;
  header.Set(pcmType, format.GetNumChans(), samples);
  const std::array<uint8_t, 4> bytes = header.ToBytes();
  PacketPtr packet = CreateRtpAudioPacket(
      RtpPayloadTypeFromFormat(format, static_cast<uint32_t>(_stream.ProtocolVersion)), bytes.size());
  packet->Append(bytes.data(), bytes.size());
  return packet;
}

}  // namespace Network
