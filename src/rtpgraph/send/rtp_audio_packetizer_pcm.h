#pragma once
// Fills the payload of one PCM RTP packet in place: samples are converted straight from the
// caller's buffer or float arrays into the packet, in the stream's least-significant-byte-first
// payload format, with no copy in between. Used by the PCM sender under its write lock.

#include <cstdint>
#include <span>

#include "rtpgraph/depacketize/rtp_audio_packet_view.h"

namespace Network {

class RtpAudioPacketizerPcm final : public RtpAudioPacketView {
 public:
  // `packet` holds the 12-byte header and is sized here to room for `capacityFrames` frames of
  // `payloadFormat` (RtpPayloadFormat of a PCM stream format); it and `setup` must outlive the
  // packetizer.
  RtpAudioPacketizerPcm(Packet& packet, const RtpIoInfo& setup, const media::AudioFormatPtr& payloadFormat,
                        uint64_t capacityFrames);

  // Up to `count` frames from frame `first` of `source` (any PCM format with the stream's
  // channels), at most the frames still free; the frames taken.
  uint64_t Append(const media::AudioBuffer& source, uint64_t first, uint64_t count);
  // The same from one 32-bit float array per channel.
  uint64_t Append(std::span<const float* const> channels, uint64_t first, uint64_t count);

  uint64_t Frames() const noexcept { return _frames; }
  bool IsFull() const noexcept { return _frames == _capacityFrames; }
  // Cuts the packet to the frames written (a planar payload's planes are packed together) and
  // puts 3-byte samples in the byte order of the stream's protocol version.
  void Close();

 private:
  uint64_t _capacityFrames;
  uint64_t _frames = 0;
};

}  // namespace Network
