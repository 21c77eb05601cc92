#pragma once
// Reading the audio out of received RTP packets: the receiver makes the depacketizers of its
// stream once (PCM or compressed), attaches the right one to each packet and hands its audio to
// the stretch buffer. No operation reports an error: a packet that cannot be read gives 0
// channels, 0 frames, a read of 0 or writes nothing. A frame is one sample per channel.

#include <cstdint>

#include "protocol/stream/rtp_io_info.h"

namespace media {
class AudioBuffer;
}

namespace Network {

class Packet;

class IRtpAudioDepacketizer {
 public:
  virtual ~IRtpAudioDepacketizer() = default;

  // Makes `packet` the one read from here on; allocates nothing. The packet must stay unmoved
  // while it is read.
  virtual void Attach(Packet& packet) = 0;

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
