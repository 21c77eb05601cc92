#pragma once
// Fills the payload of one PCM RTP packet in place: samples are converted straight from the
// caller's buffer or float arrays into the packet, in the stream's least-significant-byte-first
// payload format, with no copy in between. Used by the PCM sender under its write lock.

#include <cstdint>
#include <span>

#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "net/packet.h"

namespace Network {

class RtpAudioPacketizerPcm {
 public:
  // `packet` holds the 12-byte header; it is sized to room for `capacityFrames` frames of
  // `payloadFormat` (a PCM format) and must outlive the packetizer. With `swapSampleBytes` each
  // 3-byte sample goes most significant byte first.
  RtpAudioPacketizerPcm(Packet& packet, const media::AudioFormatPtr& payloadFormat, uint64_t capacityFrames,
                        bool swapSampleBytes);

  // Up to `count` frames from frame `first` of `source` (any PCM format with the stream's
  // channels), at most the frames still free; the frames taken.
  uint64_t Append(const media::AudioBuffer& source, uint64_t first, uint64_t count);
  // The same from one 32-bit float array per channel.
  uint64_t Append(std::span<const float* const> channels, uint64_t first, uint64_t count);

  uint64_t Frames() const noexcept { return _frames; }
  bool IsFull() const noexcept { return _frames == _capacityFrames; }
  // Cuts the packet to the frames written (a planar payload's planes are packed together).
  void Close();

 private:
  void SwapAppended(uint64_t first, uint64_t count);

  Packet& _packet;
  media::AudioBufferPtr _payload;  // a view of the packet's payload bytes
  uint64_t _capacityFrames;
  uint64_t _frameBytes;
  uint64_t _frames = 0;
  bool _swapSampleBytes;
};

}  // namespace Network
