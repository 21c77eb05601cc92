#pragma once
// MPEG audio frames built in the test: a header of exactly the version, layer, bit rate, rate
// and padding a case needs over a silent body (side information and main data all zero, which
// decodes to silence), for streams whose frame sizes are known to the byte.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "media/codecs/mpeg/mpeg_frame_header.h"

namespace test_support {

// Bit-rate indexes of MPEG-1 layer III and rate indexes of MPEG-1.
inline constexpr int kLayer3At128k = 9;
inline constexpr int kLayer3At160k = 10;
inline constexpr int kLayer3At320k = 14;
inline constexpr int kRate44100 = 0;
inline constexpr int kRate48000 = 1;

// One frame (no CRC, joint stereo; MPEG-2 when `version2`).
inline std::string MpegFrame(int layer, int bitRateIndex, int rateIndex, bool padded, bool version2 = false) {
  std::string frame(4, '\0');
  frame[0] = char(0xFF);
  frame[1] = char(0xE0 | (version2 ? 0x10 : 0x18) | ((4 - layer) << 1) | 1);
  frame[2] = char((bitRateIndex << 4) | (rateIndex << 2) | (padded ? 2 : 0));
  frame[3] = char(0x40);
  MPEG::FrameHeader header;
  EXPECT_TRUE(MPEG::ParseFrameHeader(reinterpret_cast<const uint8_t*>(frame.data()), header));
  frame.resize(header.FrameLength, '\0');
  return frame;
}

inline std::string Repeat(const std::string& piece, size_t count) {
  std::string bytes;
  bytes.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) bytes += piece;
  return bytes;
}

// `count` silent frames of layer III at 44.1 kHz and 128 kbit/s, padded as an encoder pads them
// so that they average 417.96 bytes (417 and 418).
inline std::string MpegStream44k(size_t count) {
  std::string stream;
  const double exact = 144.0 * 128000 / 44100;
  for (size_t i = 0; i < count; ++i) {
    const bool padded = std::floor(double(i + 1) * exact) - std::floor(double(i) * exact) > 417.5;
    stream += MpegFrame(3, kLayer3At128k, kRate44100, padded);
  }
  return stream;
}

}  // namespace test_support
