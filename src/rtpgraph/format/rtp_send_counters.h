#pragma once
// A sender's packet and frame counters and the header fields they give each packet: the sequence
// number counts packets (fragments included, whether or not a socket took them), the timestamp
// counts the frames sent before the packet, and the SSRC names the stream's first destination
// port (0 over a packet pipe). Used under the sender's send lock.

#include <cstdint>

#include "net/rtp/rtp_transport_params.h"

namespace Network {

class RtpSendCounters {
 public:
  // Writes the low 16 bits of the packet counter, the low 32 bits of the frame counter and
  // `ssrc` into the 12-byte header, then counts the packet.
  void StampHeader(uint8_t* header, uint32_t ssrc) noexcept;
  // After a PCM packet, or after the last packet of an encoded frame: the frames it carried.
  void AddFrames(uint64_t frames) noexcept { _frames += frames; }
  // Both counters back to 0, as when the sender is initialised.
  void Reset() noexcept { _packets = _frames = 0; }

  uint64_t Packets() const noexcept { return _packets; }
  uint64_t Frames() const noexcept { return _frames; }

 private:
  uint64_t _packets = 0;
  uint64_t _frames = 0;
};

// The port of the first destination address; 0 for a stream over a packet pipe.
uint32_t RtpStreamSsrc(const RtpTransportParams& transport) noexcept;

}  // namespace Network
