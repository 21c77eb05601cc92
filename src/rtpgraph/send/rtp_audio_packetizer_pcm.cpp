#include "rtpgraph/send/rtp_audio_packetizer_pcm.h"

#include <algorithm>
#include <utility>

#include "net/rtp/rtp_header.h"


namespace Network {

namespace {
constexpr size_t kHeaderBytes = kRtpHeaderSize;
}

RtpAudioPacketizerPcm::RtpAudioPacketizerPcm(Packet& packet, const media::AudioFormatPtr& payloadFormat,
                                             uint64_t capacityFrames, bool swapSampleBytes)
    : _packet(packet),
      _capacityFrames(capacityFrames),
      _frameBytes(payloadFormat ? payloadFormat->GetFrameSizeBytes() : 0),
      _swapSampleBytes(swapSampleBytes) {
  const uint64_t payloadBytes = _capacityFrames * _frameBytes;
  _packet.Resize(kHeaderBytes + payloadBytes);
  if (payloadBytes == 0) {
    _capacityFrames = 0;
    return;
  }
  _payload = media::AudioBufferPtr(payloadFormat, _packet.GetData() + kHeaderBytes, payloadBytes, payloadBytes);
  if (!_payload) _capacityFrames = 0;
}

uint64_t RtpAudioPacketizerPcm::Append(const media::AudioBuffer& source, uint64_t first, uint64_t count) {
  count = std::min(count, _capacityFrames - _frames);
  // A count of 0 would copy every frame that follows.
  if (count == 0) return 0;
  const uint64_t copied = _payload->CopyFrames(source, _frames, first, count);
  SwapAppended(_frames, copied);
  _frames += copied;
  return copied;
}

uint64_t RtpAudioPacketizerPcm::Append(std::span<const float* const> channels, uint64_t first, uint64_t count) {
  count = std::min(count, _capacityFrames - _frames);
  if (count == 0 || channels.size() != _payload->GetNumChans()) return 0;
  const uint64_t written = _payload->WriteChannelsAt(_frames, reinterpret_cast<const void* const*>(channels.data()),
                                                     32, true, first, count);
  SwapAppended(_frames, written);
  _frames += written;
  return written;
}

void RtpAudioPacketizerPcm::SwapAppended(uint64_t first, uint64_t count) {
  if (!_swapSampleBytes) return;
  uint8_t* sample = _payload->GetData() + first * _frameBytes;
  uint8_t* const end = sample + count * _frameBytes;
  for (; sample < end; sample += 3) std::swap(sample[0], sample[2]);
}

void RtpAudioPacketizerPcm::Close() {
  if (_payload && _frames < _capacityFrames) (void)_payload->ResizeFrames(_frames, false);
  _packet.Resize(kHeaderBytes + _frames * _frameBytes);
}

}  // namespace Network
