#pragma once
// MPEG audio files joined end to end, as `cat` makes them, for the tests of what a media file
// delivers across its joins: the parts, made from tones by ffmpeg and lame, and the reference of
// the joined stream, which is ffmpeg's decode of each part alone converted to the first part's
// layout (a mono part duplicated into both channels, a stereo part mixed to its mean, a part at
// another rate resampled by sox).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace test_support {

// One part of a join: ten seconds of two tones (one per channel when stereo) made by ffmpeg and
// encoded by lame (layer III at a constant or a free-format bit rate) or by ffmpeg's layer II
// encoder.
struct Part {
  uint32_t rate = 44100;
  int channels = 2;
  bool infoTag = false;  // an information frame at the part's start (layer III)
  bool layer2 = false;
  bool freeFormat = false;  // lame's free format: no frame's length is in its header
};

// A part made at `path` with a tone of `tone` Hz (and 1.5 times that on the right); the path,
// or empty when a tool fails.
std::string MakePart(const std::string& path, const Part& part, double tone);

// A file of parts: where each one was made.
struct MadePart {
  std::string path;
  Part part;
};

// What the parts joined in order should deliver: interleaved in the first part's channels at
// its rate, and the frame where each part starts in it (one entry per part, then the end).
// Empty samples when ffmpeg cannot decode a part.
struct JoinedReference {
  std::vector<float> samples;
  std::vector<size_t> starts;
};
JoinedReference ReferenceOfParts(const TempFolder& folder, const std::vector<MadePart>& parts);

}  // namespace test_support
