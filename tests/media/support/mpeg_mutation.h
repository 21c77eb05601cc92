#pragma once
// Seeded edits of an MPEG audio stream aimed at what the decoder reads itself: the four header
// bytes of its frames and the first frame's information tag (its flags, counts, seek table and
// delays), besides bytes and bits changed, lost or repeated anywhere and frames cut or doubled.

#include <random>
#include <string>
#include <vector>

#include "support/mpeg_frame_spans.h"
#include "support/seeded_mutation.h"

namespace test_support {

// Where the frames of a stream begin, following frame lengths from the first header on.
inline std::vector<size_t> FrameStarts(const std::string& stream) {
  std::vector<size_t> starts;
  for (const auto& span : MpegFrameSpans(stream)) starts.push_back(span.first);
  return starts;
}

// `keep` leading bytes (the check's option bytes) are never edited.
inline std::string MutateMpegStream(std::string bytes, std::mt19937_64& rng, size_t keep) {
  for (int edits = 1 + int(rng() % 4); edits > 0 && bytes.size() > keep; --edits) {
    const std::vector<size_t> starts = FrameStarts(bytes.substr(keep));
    const auto pickFrame = [&] { return keep + starts[rng() % starts.size()]; };
    const unsigned kind = starts.empty() ? 3 : unsigned(rng() % 5);
    if (kind == 0) {
      const size_t at = pickFrame() + 1 + rng() % 3;
      if (at < bytes.size()) bytes[at] = char(bytes[at] ^ (1 << (rng() % 8)));
    } else if (kind == 1) {
      const size_t at = keep + starts[0] + 4 + rng() % 190;
      if (at < bytes.size()) bytes[at] = (rng() & 1) != 0 ? char(rng()) : char(bytes[at] ^ (1 << (rng() % 8)));
    } else if (kind == 2) {
      const size_t from = pickFrame();
      const size_t length = std::min<size_t>(bytes.size() - from, 1 + rng() % 1500);
      if ((rng() & 1) != 0) {
        bytes.erase(from, length);
      } else {
        bytes.insert(from, bytes.substr(from, length));
      }
    } else {
      MutationShape shape;
      shape.maxEdits = 1;
      shape.flipBits = true;
      shape.keepPrefix = keep;
      bytes = Mutate(std::move(bytes), rng, shape);
    }
  }
  return bytes;
}

}  // namespace test_support
