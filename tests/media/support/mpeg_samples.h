#pragma once
// MPEG audio streams made by the reference encoders (lame, twolame, ffmpeg) from a sweep that
// sox writes, for the decoder's tests and benchmarks: layer III at constant and variable bit
// rate (with the "Info" or "Xing" tag and LAME's delays), layer II, MPEG-2 layer III at
// 22.05 kHz, mono and stereo.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct MpegSample {
  std::string name;
  std::string path;
  int channels = 0;
  uint32_t rate = 0;
  uint16_t layer = 0;
  bool infoTag = false;         // begins with an information frame carrying the encoder delays
  std::string ffmpegDecoder;    // ffmpeg's own decoder of the layer, the reference
};

// Writes the samples into `folder`, each `seconds` long. Empty when a tool fails.
std::vector<MpegSample> MakeMpegSamples(const std::string& folder, double seconds);

}  // namespace test_support
