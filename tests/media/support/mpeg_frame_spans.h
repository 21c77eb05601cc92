#pragma once
// Where the frames of an MPEG audio stream lie, for the tests that cut or edit a stream frame by
// frame and the benchmarks that hand LAME's decoder one frame a call beside our decoders.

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

}  // namespace test_support
