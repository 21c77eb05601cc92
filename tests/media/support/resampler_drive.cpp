/*
 * Generates sines, pushes them through a resampler block by block, and measures what comes out.
 * Drive keeps the position in the input and cuts its blocks so that ratio changes fall on exact
 * frames; its interleaved output then goes to SineSnrDb for noise or to LargestStep for clicks.
 * Nothing is shared between calls except the resampler, which the caller owns and whose state
 * carries over from one Drive to the next.
 */
#include "support/resampler_drive.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp::test {

std::vector<float> Sine(uint64_t frames, uint32_t channels, double cyclesPerFrame, double amplitude) {
  std::vector<float> signal(frames * channels);
  for (uint64_t n = 0; n < frames; ++n) {
    for (uint32_t c = 0; c < channels; ++c) {
      signal[n * channels + c] =
          static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerFrame * n + c));
    }
  }
  return signal;
}

std::vector<float> Drive(IAudioResamplerDirect& resampler, const std::vector<float>& input,
                         uint32_t channels, uint64_t blockSize,
                         const std::vector<RatioChange>& changes,
                         const std::function<void()>& afterBlock) {
  const uint64_t frames = input.size() / channels;
  std::vector<float> output;
  std::vector<float> room;
  uint64_t consumed = 0;
  size_t next = 0;
  while (consumed < frames) {
    // The changes must be sorted by inputFrame, since one still waiting holds back those behind
    // it. A change at or past the end of the input is not applied.
    while (next < changes.size() && changes[next].inputFrame <= consumed) {
      resampler.SetIoRatio(changes[next].ratio, changes[next].slewFrames);
      ++next;
    }
    uint64_t n = std::min(blockSize, frames - consumed);
    // The block stops at the next change: with blocks of 480 and a change at 1000, a resampler
    // that takes all it is offered gets 480, 480 and 40 frames. The loop above leaves only later
    // changes, so n stays above zero here.
    if (next < changes.size()) n = std::min(n, changes[next].inputFrame - consumed);
    // Room for twice the input plus 16 frames, sized again for each block; `produced` counts
    // frames, not samples.
    room.resize((2 * n + 16) * channels);
    uint64_t used = 0, produced = 0;
    resampler.Process(input.data() + consumed * channels, n, used, room.data(), 2 * n + 16, produced);
    output.insert(output.end(), room.begin(), room.begin() + produced * channels);
    consumed += used;
    if (afterBlock) afterBlock();
    if (used == 0 && produced == 0) break;  // a stalled resampler ends the drive
  }
  return output;
}

double SineSnrDb(const std::vector<float>& output, uint32_t channels, uint64_t first, uint64_t last,
                 double cyclesPerFrame) {
  // Least squares for a*sin + b*cos.
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  const double w = 2.0 * std::numbers::pi * cyclesPerFrame;
  for (uint64_t m = first; m < last; ++m) {
    const double s = std::sin(w * m), c = std::cos(w * m), y = output[m * channels];
    ss += s * s, sc += s * c, cc += c * c, ys += y * s, yc += y * c;
  }
  // Determinant of the 2x2 normal equations, solved by Cramer's rule. It is zero when sine and
  // cosine cannot be told apart, as over a single frame, so the range should span a good part of a
  // period.
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double signal = 0, noise = 0;
  for (uint64_t m = first; m < last; ++m) {
    const double fit = a * std::sin(w * m) + b * std::cos(w * m);
    const double e = output[m * channels] - fit;
    signal += fit * fit;
    noise += e * e;
  }
  // The floor on the noise turns a perfect fit into a very large finite figure instead of a
  // division by zero.
  return 10.0 * std::log10(signal / std::max(noise, 1e-300));
}

double LargestStep(const std::vector<float>& output, uint32_t channels, uint64_t first) {
  double largest = 0.0;
  // Starts one frame after `first`, so that each sample has a neighbour of its own channel: with
  // two channels and first = 10, sample 22 is compared with sample 20.
  for (uint64_t i = (first + 1) * channels; i < output.size(); ++i) {
    largest = std::max(largest, static_cast<double>(std::abs(output[i] - output[i - channels])));
  }
  return largest;
}

}  // namespace dsp::test
