#pragma once
// The compressed-PCM coding: frames of PCM in which channels whose noise gate stayed closed are
// left out (a masked frame) and a frame with every gate closed shrinks to a 4-byte silence
// marker. Byte 0: kind in bits 0-1 (1 full, 2 masked, 3 silent), sample code in bits 2-4
// (1 16-bit, 2 24-bit, 3 32-bit, 4 float); byte 1: channel count; a masked frame then has one
// bit per channel; a silent frame has the sample count, high byte first. Samples are
// little-endian and interleaved.

#include <cstdint>
#include <optional>
#include <vector>

#include "rtp_header.h"
#include "stream_format.h"

namespace rtp_peer {

// Follows a channel's level with a DC-blocking envelope detector; open above the threshold,
// closing after the hold time at or below it.
class NoiseGate {
 public:
  NoiseGate(uint32_t sampleRate, double thresholdDb, double holdMs);
  bool Process(double sample);

 private:
  double _attack, _release, _pole, _threshold;
  uint32_t _hold;
  double _previousInput = 0, _previousFiltered = 0, _envelope = 0;
  uint32_t _counter = 0;
  bool _open = false;
};

struct EncodedFrame {
  Bytes bytes;
  uint32_t samples = 0;  // sample frames the encoded frame stands for
};

class CompressedPcmEncoder {
 public:
  explicit CompressedPcmEncoder(const StreamFormat& format);
  // Encodes interleaved frames: frames of up to the frame length, each kept below the largest
  // encoded length. The last frame is shorter when the input does not end on a frame boundary.
  std::vector<EncodedFrame> Encode(const float* frames, size_t count);

 private:
  StreamFormat _format;
  uint32_t _bytesPerSample;
  std::vector<NoiseGate> _gates;
};

// The decoded frame (interleaved, the stream's channel count), or none when it is malformed.
std::optional<std::vector<float>> DecodeCompressedPcm(const StreamFormat& format, const uint8_t* data, size_t size);

}  // namespace rtp_peer
