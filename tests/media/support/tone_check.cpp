/*
 * Builds sine tones and scores a decoded copy of a signal against the original. AlignedSnrDb works
 * in two passes: it tries each delay and keeps the one with the highest correlation, then sums
 * signal and error energy at that delay. The result is in dB, with -1000 for signals too short to
 * judge and 1000 for an exact match.
 */
#include "support/tone_check.h"

#include <algorithm>
#include <cmath>

namespace test_support {

std::vector<float> MakeTone(size_t frames, uint32_t rate, int channels) {
  std::vector<float> samples(frames * size_t(channels));
  for (size_t i = 0; i < frames; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      const double pitch = ch == 0 ? 440.0 : 1000.0 + 250.0 * (ch - 1);
      samples[i * size_t(channels) + size_t(ch)] =
          float(0.5 * std::sin(2 * M_PI * pitch * double(i) / rate));
    }
  }
  return samples;
}

double AlignedSnrDb(const std::vector<float>& original, const std::vector<float>& decoded,
                    int channels, int channel, size_t maxDelay) {
  const size_t stride = size_t(channels);
  const size_t frames = original.size() / stride;
  const size_t decodedFrames = decoded.size() / stride;
  const size_t edge = 4096;
  // Both signals must outlast the skipped edges: the original needs at least 16384 frames.
  if (frames < 4 * edge || decodedFrames < edge + maxDelay) return -1000;
  // Stopping maxDelay frames before the decoded end keeps i + delay inside the buffer for every
  // delay tried.
  const size_t last = std::min(frames - edge, decodedFrames - maxDelay);
  auto at = [&](const std::vector<float>& v, size_t frame) {
    return double(v[frame * stride + size_t(channel)]);
  };
  size_t best = 0;
  double bestCorrelation = -1e300;
  for (size_t delay = 0; delay <= maxDelay; ++delay) {
    double correlation = 0;
    // Every seventh frame is enough to rank the delays; the energy sums below use every frame.
    for (size_t i = edge; i < last; i += 7) correlation += at(original, i) * at(decoded, i + delay);
    if (correlation > bestCorrelation) {
      bestCorrelation = correlation;
      best = delay;
    }
  }
  double signal = 0;
  double noise = 0;
  for (size_t i = edge; i < last; ++i) {
    const double difference = at(original, i) - at(decoded, i + best);
    signal += at(original, i) * at(original, i);
    noise += difference * difference;
  }
  return noise > 0 ? 10 * std::log10(signal / noise) : 1000;
}

}  // namespace test_support
