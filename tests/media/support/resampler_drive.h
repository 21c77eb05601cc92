#pragma once
// Test helpers for the direct resamplers: signals, a driver that feeds a whole signal in blocks
// with ratio changes at chosen input positions, and measures of the result.

#include <cstdint>
#include <functional>
#include <vector>

#include "media/dsp/resample/audio_resampler_direct.h"

namespace dsp::test {

// Interleaved sine of `frames` frames; channel c is shifted by c radians.
std::vector<float> Sine(uint64_t frames, uint32_t channels, double cyclesPerFrame, double amplitude);

// A ratio change applied once `inputFrame` input frames have been consumed.
struct RatioChange {
  uint64_t inputFrame;
  double ratio;
  uint64_t slewFrames;
};

// Feeds `input` in blocks of at most `blockSize` frames, with room for every output, applying
// each change when the input consumed reaches its frame. Calls `afterBlock` (if set) after every
// Process. Returns the output.
std::vector<float> Drive(IAudioResamplerDirect& resampler, const std::vector<float>& input,
                         uint32_t channels, uint64_t blockSize,
                         const std::vector<RatioChange>& changes = {},
                         const std::function<void()>& afterBlock = {});

// Signal-to-noise ratio in dB of channel 0 of `output` (frames first .. last-1) against the
// best-fitting sine of the given frequency (amplitude and phase fitted, so a constant delay does
// not count as noise).
double SineSnrDb(const std::vector<float>& output, uint32_t channels, uint64_t first, uint64_t last,
                 double cyclesPerFrame);

// The largest difference between neighbouring frames over every channel.
double LargestStep(const std::vector<float>& output, uint32_t channels, uint64_t first);

}  // namespace dsp::test
