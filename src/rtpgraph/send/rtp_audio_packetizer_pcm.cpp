/*
 * Fills one packet at a time in a cycle of Begin, Append and Close. Begin sizes the packet for the
 * full capacity and attaches the payload view, each Append converts frames in behind those already
 * written, and Close cuts the packet to what was used.
 */
#include "rtpgraph/send/rtp_audio_packetizer_pcm.h"

#include <algorithm>

#include "net/rtp/rtp_header.h"

namespace Network {

RtpAudioPacketizerPcm::RtpAudioPacketizerPcm(const RtpIoInfo& setup, const media::AudioFormatPtr& payloadFormat)
    : RtpAudioPacketView(setup, payloadFormat), _payloadFormat(payloadFormat) {}

void RtpAudioPacketizerPcm::Begin(Packet& packet, uint64_t capacityFrames) {
  packet.Resize(kRtpHeaderSize + (_payloadFormat ? capacityFrames * _payloadFormat->GetFrameSizeBytes() : 0));
  Attach(packet);
  // An invalid view gets capacity 0, so Append returns 0 before it touches the payload.
  _capacityFrames = IsValid() ? capacityFrames : 0;
  _frames = 0;
}

uint64_t RtpAudioPacketizerPcm::Append(const media::AudioBuffer& source, uint64_t first, uint64_t count) {
  // With room for 480 frames and 300 written, a request for 400 takes 180; the return value tells
  // the caller where to go on.
  count = std::min(count, _capacityFrames - _frames);
  // A count of 0 would copy every frame that follows.
  if (count == 0) return 0;
  const uint64_t copied = Payload()->CopyFrames(source, _frames, first, count);
  _frames += copied;
  return copied;
}

uint64_t RtpAudioPacketizerPcm::Append(std::span<const float* const> channels, uint64_t first, uint64_t count) {
  count = std::min(count, _capacityFrames - _frames);
  if (count == 0 || channels.size() != Payload()->GetNumChans()) return 0;
  const uint64_t written = Payload()->WriteChannelsAt(_frames, reinterpret_cast<const void* const*>(channels.data()),
                                                     32, true, first, count);
  _frames += written;
  return written;
}

void RtpAudioPacketizerPcm::Close() {
  if (_packet == nullptr) return;
  media::AudioBuffer* payload = Payload();
  // Runs before the packet is cut, while the planes of a planar payload still lie where the full
  // capacity put them.
  if (payload != nullptr && _frames < _capacityFrames) (void)payload->ResizeFrames(_frames, false);
  const uint64_t frameBytes = payload != nullptr ? payload->GetFormat()->GetFrameSizeBytes() : 0;
  _packet->Resize(kRtpHeaderSize + _frames * frameBytes);
  Swap24BitSamples();
  _packet = nullptr;
  _capacityFrames = 0;
}

}  // namespace Network
