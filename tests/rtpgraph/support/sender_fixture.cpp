/*
 * Generates interleaved float test signals, one computed from frame and channel numbers and one
 * from a fixed-seed integer recurrence.
 */
#include "support/sender_fixture.h"

#include "audio_source.h"

namespace rtp_graph_test {

std::vector<float> IndexFrames(uint64_t first, uint64_t frames, uint32_t channels) {
  std::vector<float> samples(frames * channels);
  for (uint64_t n = 0; n < frames; ++n) {
    for (uint32_t c = 0; c < channels; ++c) {
      samples[n * channels + c] = rtp_peer::IndexSource::Value(first + n, static_cast<uint16_t>(c));
    }
  }
  return samples;
}

std::vector<float> NoiseFrames(uint64_t frames, uint32_t channels) {
  std::vector<float> samples(frames * channels);
  uint32_t state = 1;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    // Read as signed, the state spans -2^31 to 2^31 - 1, so the sample stays within -0.9 to 0.9.
    sample = 0.9f * static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
  }
  return samples;
}

}  // namespace rtp_graph_test
