#pragma once
// Opus frames through libopus, one or two channels.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rtp_header.h"
#include "stream_format.h"

struct OpusEncoder;
struct OpusDecoder;

namespace rtp_peer {

class OpusFrameEncoder {
 public:
  // Throws std::runtime_error when libopus refuses the rate, channels or frame length.
  explicit OpusFrameEncoder(const StreamFormat& format);
  ~OpusFrameEncoder();
  // One frame of exactly FrameSamples() interleaved frames.
  Bytes Encode(const float* frames);

 private:
  OpusEncoder* _encoder = nullptr;
  uint32_t _frameSamples;
  uint32_t _maxBytes;
};

class OpusFrameDecoder {
 public:
  explicit OpusFrameDecoder(const StreamFormat& format);
  ~OpusFrameDecoder();
  // The decoded interleaved frames, or none when libopus refuses the packet.
  std::optional<std::vector<float>> Decode(const uint8_t* data, size_t size);

 private:
  OpusDecoder* _decoder = nullptr;
  uint16_t _channels;
};

}  // namespace rtp_peer
