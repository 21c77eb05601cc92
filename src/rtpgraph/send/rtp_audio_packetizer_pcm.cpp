#include "rtpgraph/send/rtp_audio_packetizer_pcm.h"

#include <algorithm>

#include "net/rtp/rtp_header.h"

namespace Network {

namespace {

// The packet sized to the header and `frames` frames of payload, for the view over it.
Packet& SizedForFrames(Packet& packet, const media::AudioFormatPtr& payloadFormat, uint64_t frames) {
  packet.Resize(kRtpHeaderSize + (payloadFormat ? frames * payloadFormat->GetFrameSizeBytes() : 0));
  return packet;
}

}  // namespace

RtpAudioPacketizerPcm::RtpAudioPacketizerPcm(Packet& packet, const RtpIoInfo& setup,
                                             const media::AudioFormatPtr& payloadFormat, uint64_t capacityFrames)
    : RtpAudioPacketView(SizedForFrames(packet, payloadFormat, capacityFrames), setup, payloadFormat),
      _capacityFrames(IsValid() ? capacityFrames : 0) {}

uint64_t RtpAudioPacketizerPcm::Append(const media::AudioBuffer& source, uint64_t first, uint64_t count) {
  count = std::min(count, _capacityFrames - _frames);
  // A count of 0 would copy every frame that follows.
  if (count == 0) return 0;
  const uint64_t copied = _payload->CopyFrames(source, _frames, first, count);
  _frames += copied;
  return copied;
}

uint64_t RtpAudioPacketizerPcm::Append(std::span<const float* const> channels, uint64_t first, uint64_t count) {
  count = std::min(count, _capacityFrames - _frames);
  if (count == 0 || channels.size() != _payload->GetNumChans()) return 0;
  const uint64_t written = _payload->WriteChannelsAt(_frames, reinterpret_cast<const void* const*>(channels.data()),
                                                     32, true, first, count);
  _frames += written;
  return written;
}

void RtpAudioPacketizerPcm::Close() {
  if (_payload && _frames < _capacityFrames) (void)_payload->ResizeFrames(_frames, false);
  const uint64_t frameBytes = _payload && _payload->GetFormat() ? _payload->GetFormat()->GetFrameSizeBytes() : 0;
  _packet.Resize(kRtpHeaderSize + _frames * frameBytes);
  Swap24BitSamples();
}

}  // namespace Network
