/*
 * Gets the same audio by two routes, through the media file's own buffers and through an ffmpeg
 * process, and measures how far one set of samples lies from the other. A break in the time stamps
 * or a short read is reported as a gtest expectation, which does not stop the pull, so the samples
 * gathered still come back.
 */
#include "support/media_file_pull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "media/buffers/media_buffer.h"
#include "support/tool_run.h"

namespace test_support {

PulledStream PullStream(media::IMediaFile& file, uint32_t channels, uint64_t maxFrames) {
  PulledStream delivered;
  int64_t next = -1;
  for (;;) {
    media::MediaBuffer buffer;
    file.GetMediaData(buffer);
    // A buffer without audio is the end of the stream.
    if (!buffer.Audio) break;
    const media::AudioBuffer& audio = *buffer.Audio;
    if (delivered.firstTimestamp < 0) delivered.firstTimestamp = audio.GetTimestamp();
    if (next >= 0) {
      EXPECT_EQ(audio.GetTimestamp(), next);
    }
    next = audio.GetEndTimestamp().Samples;
    std::vector<float> samples(uint64_t(audio.GetNumFrames()) * channels);
    EXPECT_EQ(audio.ReadFloat(samples.data(), channels, false), audio.GetNumFrames());
    delivered.samples.insert(delivered.samples.end(), samples.begin(), samples.end());
    ++delivered.buffers;
    // The limit is checked after a whole buffer is added, so more can come back: 1000 stereo
    // frames asked, with buffers of 1152, give 2304 samples.
    if (maxFrames != 0 && delivered.samples.size() >= maxFrames * channels) break;
  }
  return delivered;
}

std::vector<float> FfmpegDecodeOfEveryFrame(const std::string& path, int channels) {
  const ToolResult decoded = RunTool({"ffmpeg", "-nostdin", "-v", "error", "-flags2", "skip_manual", "-i", path, "-f",
                                      "f32le", "-ac", std::to_string(channels), "-"});
  std::vector<float> samples(decoded.exitCode == 0 ? decoded.out.size() / sizeof(float) : 0);
  std::memcpy(samples.data(), decoded.out.data(), samples.size() * sizeof(float));
  return samples;
}

double SpanSnrDb(const float* reference, const float* test, size_t count) {
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < count; ++i) {
    signal += double(reference[i]) * reference[i];
    noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
  }
  // Equal spans would divide by zero, so they count as 1000 dB.
  return noise > 0 ? 10 * std::log10(signal / noise) : 1000;
}

}  // namespace test_support
