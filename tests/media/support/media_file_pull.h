#pragma once
// Reads a media file's first audio stream the way a player does, buffer after buffer, for the
// tests that hold what a file delivers against a reference decode.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/interfaces/media_file_interface.h"

namespace test_support {

// What a stream delivered: its samples as interleaved 32-bit floats, the time stamp of its first
// buffer (-1 when none came) and the number of buffers.
struct PulledStream {
  std::vector<float> samples;
  int64_t firstTimestamp = -1;
  uint64_t buffers = 0;
};

// Pulls `maxFrames` frames (all when 0, up to the buffer that reaches it otherwise) of the file's
// audio, expecting each buffer to start where the one before ended.
PulledStream PullStream(media::IMediaFile& file, uint32_t channels, uint64_t maxFrames = 0);

// ffmpeg's decode of every frame of the file into interleaved 32-bit floats of `channels`: the
// encoder delay and padding that an information tag gives are kept, as the media file keeps
// them. Empty when ffmpeg fails.
std::vector<float> FfmpegDecodeOfEveryFrame(const std::string& path, int channels);

// SNR in dB of `count` samples of `test` against as many of `reference`.
double SpanSnrDb(const float* reference, const float* test, size_t count);

}  // namespace test_support
