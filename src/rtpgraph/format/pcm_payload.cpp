/*
 * Builds RTP audio packets and counts the PCM frames of a payload. A packet starts with its size
 * at the header alone, and each append then grows it by a run of frames, exchanging bytes just
 * within that run.
 */
#include "rtpgraph/format/pcm_payload.h"

#include <utility>

#include "media/audio_sample_traits.h"
#include "net/rtp/rtp_header.h"

namespace Network {

namespace {

constexpr unsigned kRtpVersion = 2;

}  // namespace

media::AudioCodecType PcmPayloadCodecType(const media::AudioFormat& format) noexcept {
  return media::ToLsbFirstCodecType(format.GetCodecType());
}

bool PcmPayloadSwapsSampleBytes(const media::AudioFormat& format, int32_t protocolVersion) noexcept {
  const media::AudioSampleTraits& traits = media::GetAudioSampleTraits(format.GetCodecType());
  return (protocolVersion == 0 || protocolVersion == 1) && traits.BytesPerSample == 3 && !traits.IsPlanar;
}

PacketPtr CreateRtpAudioPacket(uint8_t payloadType, size_t payloadBytes, PacketPool* pool) {
  PacketPtr packet = pool != nullptr ? pool->Get() : Packet::Create(kRtpHeaderSize + payloadBytes);
  packet->Reserve(kRtpHeaderSize + payloadBytes);
  // The size stops at the header, so that the first append lands right behind it.
  packet->Resize(kRtpHeaderSize);
  InitHeader(packet->GetData(), kRtpVersion);
  SetPayloadType(packet->GetData(), payloadType);
  return packet;
}

void AppendPcmFrames(Packet& packet, const uint8_t* frames, size_t size, bool swapSampleBytes) {
  // Taken before the append, as this is where the new bytes will begin.
  const size_t start = packet.GetSize();
  packet.Append(frames, size);
  if (!swapSampleBytes) return;
  uint8_t* const appended = packet.GetData() + start;
  // The middle byte stays: 01 02 03 becomes 03 02 01. A tail shorter than 3 bytes is left as it
  // is.
  for (size_t i = 0; i + 3 <= size; i += 3) std::swap(appended[i], appended[i + 2]);
}

std::optional<size_t> PcmPayloadFrames(size_t payloadBytes, uint32_t channels, uint32_t bytesPerSample) noexcept {
  // Two channels of 3 bytes make a 6-byte frame: 1440 bytes hold 240 frames, 1441 give none.
  const size_t frameBytes = size_t{channels} * bytesPerSample;
  if (frameBytes == 0 || payloadBytes % frameBytes != 0) return std::nullopt;
  return payloadBytes / frameBytes;
}

}  // namespace Network
