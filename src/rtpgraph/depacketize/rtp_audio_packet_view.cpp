/*
 * Lays a reusable audio buffer over the payload bytes of whichever packet is attached. Attach
 * decides whether there is a usable payload, and Payload() gives null until it has succeeded.
 * PayloadData and PayloadSize look at the packet alone, so they can report bytes that Payload()
 * refuses.
 */
#include "rtpgraph/depacketize/rtp_audio_packet_view.h"

#include "net/rtp/rtp_header.h"
#include "rtpgraph/format/pcm_payload.h"

namespace Network {

media::AudioFormatPtr RtpPayloadFormat(const media::AudioFormat& streamFormat) {
  // Works on a copy, so the stream's own format keeps its byte order.
  media::AudioFormatPtr format = media::MakeSharedAudioFormatCopy(streamFormat);
  if (format) format->SetCodecType(PcmPayloadCodecType(streamFormat));
  return format;
}

RtpAudioPacketView::RtpAudioPacketView(const RtpIoInfo& setup, media::AudioFormatPtr payloadFormat) : _setup(setup) {
  if (!payloadFormat) payloadFormat = RtpPayloadFormat(setup.RtpFormat);
  if (payloadFormat) _payload = media::AudioBufferPtr(payloadFormat);
}

void RtpAudioPacketView::Attach(Packet& packet) {
  _packet = &packet;
  // Cleared before the early returns, or a refused packet would still expose the previous packet's
  // view.
  _hasPayload = false;
  const size_t payloadSize = PayloadSize();
  if (payloadSize == 0 || !_payload) return;
  // A PCM size that is not whole frames leaves the view without a payload.
  const media::AudioFormatPtr& format = _payload->GetFormat();
  // Stereo 24-bit frames take 6 bytes, so 1442 bytes leave a remainder of 2 and are refused.
  // Compressed payloads have no such check.
  if (format->IsPcm() && payloadSize % format->GetFrameSizeBytes() != 0) return;
  _payload->SetExternal(packet.GetData() + kRtpHeaderSize, payloadSize, payloadSize);
  _hasPayload = true;
}

bool RtpAudioPacketView::IsValid() const { return Payload() != nullptr && _payload->IsValid(); }

const uint8_t* RtpAudioPacketView::PayloadData() const noexcept {
  return PayloadSize() > 0 ? _packet->GetData() + kRtpHeaderSize : nullptr;
}

size_t RtpAudioPacketView::PayloadSize() const noexcept {
  // The strict comparison keeps the unsigned subtraction from wrapping on short packets.
  return _packet != nullptr && _packet->GetSize() > kRtpHeaderSize ? _packet->GetSize() - kRtpHeaderSize : 0;
}

void RtpAudioPacketView::Swap24BitSamples() {
  const media::AudioBuffer* payload = Payload();
  if (payload == nullptr || !payload->GetFormat()) return;
  if (!PcmPayloadSwapsSampleBytes(*payload->GetFormat(), _setup.ProtocolVersion)) return;
  uint8_t* bytes = _packet->GetData() + kRtpHeaderSize;
  const size_t groups = PayloadSize() / 3;
  // Bytes 12 34 56 become 56 34 12; the middle byte stays.
  for (size_t group = 0; group < groups; ++group) std::swap(bytes[group * 3], bytes[group * 3 + 2]);
}

}  // namespace Network
