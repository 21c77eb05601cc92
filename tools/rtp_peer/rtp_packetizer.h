#pragma once
// Turns interleaved audio into RTP datagrams of a stream: PCM packets of the packet length, or
// one encoded frame (Opus, compressed PCM) per packet, cut into fragments of at most 1472 bytes
// when it does not fit one datagram over UDP. Sequence numbers count datagrams, fragments
// included; the timestamp counts sample frames, and all fragments of a frame share it.

#include <cstdint>
#include <memory>
#include <vector>

#include "compressed_pcm.h"
#include "opus_codec.h"
#include "rtp_header.h"
#include "stream_format.h"

namespace rtp_peer {

struct PacketizerOptions {
  StreamFormat format;
  uint32_t ssrc = 0;
  uint16_t firstSequence = 0;
  uint32_t firstTimestamp = 0;
};

class RtpPacketizer {
 public:
  // Throws std::runtime_error for a format its codec refuses.
  explicit RtpPacketizer(const PacketizerOptions& options);
  ~RtpPacketizer();

  // Appends the datagrams of every packet the new frames complete.
  void Write(const float* frames, size_t count, std::vector<Bytes>& out);
  // Sends what is still buffered: a shorter PCM packet or compressed frame, an Opus frame padded
  // with silence.
  void Flush(std::vector<Bytes>& out);

  // One encoded frame as its datagrams (one packet, or fragments); the timestamp then moves on
  // by `samples`.
  void SendEncoded(const Bytes& frame, uint32_t samples, std::vector<Bytes>& out);

  uint64_t Datagrams() const { return _sequence - _options.firstSequence; }
  uint64_t Frames() const { return _frames; }

 private:
  Bytes NewPacket(size_t payloadBytes, bool extension);
  void Emit(size_t frames, std::vector<Bytes>& out);

  PacketizerOptions _options;
  uint8_t _payloadType;
  uint64_t _sequence;
  uint64_t _frames = 0;  // sample frames sent so far: the timestamp of the next packet
  std::vector<float> _pending;
  std::unique_ptr<OpusFrameEncoder> _opus;
  std::unique_ptr<CompressedPcmEncoder> _cpcm;
};

}  // namespace rtp_peer
