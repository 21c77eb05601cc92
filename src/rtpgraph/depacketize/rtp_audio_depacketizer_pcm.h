#pragma once
// The depacketizer of PCM payloads: reads convert straight from the packet's memory.

#include "rtpgraph/depacketize/rtp_audio_depacketizer.h"
#include "rtpgraph/depacketize/rtp_audio_packet_view.h"

namespace Network {

class RtpAudioDepacketizerPcm final : public RtpAudioPacketView, public IRtpAudioDepacketizer {
 public:
  explicit RtpAudioDepacketizerPcm(const RtpIoInfo& setup, media::AudioFormatPtr payloadFormat = nullptr);
  // Attached to `packet` at once.
  RtpAudioDepacketizerPcm(Packet& packet, const RtpIoInfo& setup, media::AudioFormatPtr payloadFormat = nullptr);

  // At protocol version 0 or 1 swaps the packet's 24-bit samples to LSB-first in place.
  void Attach(Packet& packet) override;

  const RtpIoInfo& GetSetup() const override { return _setup; }
  uint32_t GetNumChans() const override;
  uint64_t GetNumFrames() const override;
  uint64_t ReadChannels(float* const* arrays, uint64_t startFrame, uint64_t count) override;
  uint64_t Read(media::AudioBuffer& destination, uint64_t frames, uint64_t sourceOffset,
                uint64_t destinationOffset) override;
  // Needs a known payload type and an interleaved PCM payload covering the whole packet; 16-,
  // 24- and 32-bit samples (16-bit scaled by 1/32767, 24-bit by 1/8388607, 32-bit integer by
  // 2^-31, float as it is); other widths write nothing. `channels` is not used: the payload's
  // own count steps the samples.
  void ReadChannel(float* destination, uint32_t channel, uint32_t channels, uint64_t startFrame,
                   uint64_t count) override;
};

}  // namespace Network
