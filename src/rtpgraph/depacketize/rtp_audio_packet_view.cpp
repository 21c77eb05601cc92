#include "rtpgraph/depacketize/rtp_audio_packet_view.h"

#include <utility>

#include "net/rtp/rtp_header.h"
#include "rtpgraph/format/pcm_payload.h"

namespace Network {

media::AudioFormatPtr RtpPayloadFormat(const media::AudioFormat& streamFormat) {
  media::AudioFormatPtr format = media::MakeSharedAudioFormatCopy(streamFormat);
  if (format) format->SetCodecType(PcmPayloadCodecType(streamFormat));
  return format;
}

RtpAudioPacketView::RtpAudioPacketView(Packet& packet, const RtpIoInfo& setup, media::AudioFormatPtr payloadFormat)
    : _packet(packet), _setup(setup) {
  const size_t payloadSize = PayloadSize();
  if (payloadSize == 0) return;
  if (!payloadFormat) payloadFormat = RtpPayloadFormat(setup.RtpFormat);
  if (!payloadFormat) return;
  // The buffer views the packet's bytes; a PCM size that is not whole frames leaves it empty.
  _payload = media::AudioBufferPtr(payloadFormat, packet.GetData() + kRtpHeaderSize, payloadSize, payloadSize);
}

bool RtpAudioPacketView::IsValid() const { return _payload && _payload->IsValid(); }

const uint8_t* RtpAudioPacketView::PayloadData() const noexcept {
  return PayloadSize() > 0 ? _packet.GetData() + kRtpHeaderSize : nullptr;
}

size_t RtpAudioPacketView::PayloadSize() const noexcept {
  return _packet.GetSize() > kRtpHeaderSize ? _packet.GetSize() - kRtpHeaderSize : 0;
}

void RtpAudioPacketView::Swap24BitSamples() {
  if (!_payload || !_payload->GetFormat()) return;
  if (!PcmPayloadSwapsSampleBytes(*_payload->GetFormat(), _setup.ProtocolVersion)) return;
  uint8_t* bytes = _packet.GetData() + kRtpHeaderSize;
  const size_t groups = PayloadSize() / 3;
  for (size_t group = 0; group < groups; ++group) std::swap(bytes[group * 3], bytes[group * 3 + 2]);
}

}  // namespace Network
