#pragma once
// Where the frames of an MPEG audio stream lie, for the tests that cut or edit a stream frame by
// frame or check that a file holds whole frames, and the benchmarks that hand LAME's decoder one
// frame a call beside our decoders.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media/codecs/mpeg/mpeg_frame_header.h"

namespace test_support {

// Offset and length of each frame, following frame lengths from the first header on.
inline std::vector<std::pair<size_t, size_t>> MpegFrameSpans(const std::string& stream) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  std::vector<std::pair<size_t, size_t>> frames;
  for (size_t at = 0; at + MPEG::kFrameHeaderBytes <= stream.size();) {
    MPEG::FrameHeader header;
    if (!MPEG::ParseFrameHeader(bytes + at, header)) {
      ++at;
      continue;
    }
    frames.emplace_back(at, header.FrameLength);
    at += header.FrameLength;
  }
  return frames;
}

// The samples per channel of a stream made of whole frames, one after another from its first
// byte to its last; -1 when it does not begin on a frame or does not end after a whole one.
inline int64_t WholeMpegFrameSamples(const std::string& stream) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  size_t at = 0;
  int64_t samples = 0;
  while (at + MPEG::kFrameHeaderBytes <= stream.size()) {
    MPEG::FrameHeader header;
    if (!MPEG::ParseFrameHeader(bytes + at, header)) return -1;
    at += header.FrameLength;
    samples += header.SamplesPerFrame;
  }
  return at == stream.size() ? samples : -1;
}

}  // namespace test_support
