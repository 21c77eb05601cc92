#pragma once
// Test tones and how closely a decoded signal follows one: interleaved 32-bit float samples, a
// different pitch on each channel, and the signal-to-noise ratio after the decoded signal is
// moved by the delay that lines it up best with the original.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// `frames` frames of a tone per channel (440 Hz on the first, 1000 Hz on the second, ...) at
// amplitude 0.5.
std::vector<float> MakeTone(size_t frames, uint32_t rate, int channels);

// SNR in dB of channel `channel` of `decoded` against `original`, both interleaved with
// `channels` channels, at the delay of 0 to `maxDelay` frames that correlates best; the edges
// (where codecs fade in and pad) are left out.
double AlignedSnrDb(const std::vector<float>& original, const std::vector<float>& decoded,
                    int channels, int channel, size_t maxDelay);

}  // namespace test_support
