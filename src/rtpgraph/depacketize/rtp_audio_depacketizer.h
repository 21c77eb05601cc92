#pragma once
// Reading the audio out of one received RTP packet: the receiver makes a depacketizer per packet
// (PCM or compressed), hands its audio to the stretch buffer and drops it. No operation reports
// an error: a packet that cannot be read gives 0 channels, 0 frames, a read of 0 or writes
// nothing. A frame is one sample per channel.

#include <cstdint>

#include "protocol/rtp_io_info.h"

namespace media {
class AudioBuffer;
}

namespace Network {

class IRtpAudioDepacketizer {
 public:
  virtual ~IRtpAudioDepacketizer() = default;

  // The stream record the packet was read with.
  virtual const RtpIoInfo& GetSetup() const = 0;
  virtual uint32_t GetNumChans() const = 0;
  virtual uint64_t GetNumFrames() const = 0;
  // Up to `count` frames from `startFrame` on into one float array per channel; the frames.
  virtual uint64_t ReadChannels(float* const* arrays, uint64_t startFrame, uint64_t count) = 0;
  // Up to `frames` frames from `sourceOffset` of the payload to `destinationOffset` of
  // `destination`, converted to its format; the frames.
  virtual uint64_t Read(media::AudioBuffer& destination, uint64_t frames, uint64_t sourceOffset,
                        uint64_t destinationOffset) = 0;
  // One channel as 32-bit float, `count` frames (0: to the end) from `startFrame` on.
  virtual void ReadChannel(float* destination, uint32_t channel, uint32_t channels, uint64_t startFrame,
                           uint64_t count) = 0;
};

}  // namespace Network
