#pragma once
// Fills the payloads of PCM RTP packets in place, one packet after another: samples are converted
// straight from the caller's buffer or float arrays into the packet, in the stream's
// least-significant-byte-first payload format, with no copy in between. Made once per stream
// format; beginning a packet allocates nothing. Used by the PCM sender under its write lock.

#include <cstdint>
#include <span>

#include "rtpgraph/depacketize/rtp_audio_packet_view.h"

namespace Network {

class RtpAudioPacketizerPcm final : public RtpAudioPacketView {
 public:
  // Packets of `payloadFormat` (RtpPayloadFormat of a PCM stream format); `setup` must outlive
  // the packetizer.
  RtpAudioPacketizerPcm(const RtpIoInfo& setup, const media::AudioFormatPtr& payloadFormat);

  // Starts on `packet`, which holds the 12-byte header and is sized here to room for
  // `capacityFrames` frames; it must stay unmoved until Close.
  void Begin(Packet& packet, uint64_t capacityFrames);

  // Up to `count` frames from frame `first` of `source` (any PCM format with the stream's
  // channels), at most the frames still free; the frames taken.
  uint64_t Append(const media::AudioBuffer& source, uint64_t first, uint64_t count);
  // The same from one 32-bit float array per channel.
  uint64_t Append(std::span<const float* const> channels, uint64_t first, uint64_t count);

  uint64_t Frames() const noexcept { return _frames; }
  bool IsFull() const noexcept { return _frames == _capacityFrames; }
  // Cuts the packet to the frames written (a planar payload's planes are packed together) and
  // puts 3-byte samples in the byte order of the stream's protocol version; the packetizer then
  // takes nothing until the next Begin.
  void Close();

 private:
  const media::AudioFormatPtr _payloadFormat;
  uint64_t _capacityFrames = 0;
  uint64_t _frames = 0;
};

}  // namespace Network
