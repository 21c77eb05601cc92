#include "support/media_file_pull.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media/buffers/media_buffer.h"

namespace test_support {

PulledStream PullStream(media::IMediaFile& file, uint32_t channels, uint64_t maxFrames) {
  PulledStream delivered;
  int64_t next = -1;
  for (;;) {
    media::MediaBuffer buffer;
    file.GetMediaData(buffer);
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
    if (maxFrames != 0 && delivered.samples.size() >= maxFrames * channels) break;
  }
  return delivered;
}

double SpanSnrDb(const float* reference, const float* test, size_t count) {
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < count; ++i) {
    signal += double(reference[i]) * reference[i];
    noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
  }
  return noise > 0 ? 10 * std::log10(signal / noise) : 1000;
}

}  // namespace test_support
