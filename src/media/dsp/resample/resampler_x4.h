#pragma once
// Four-times oversampler: a polyphase filter that turns each input sample into four values at
// quarter-sample spacing, for the oversampled cubic interpolation engine. One per channel;
// no allocation, no lock.

#include <array>
#include <cstdint>

namespace dsp {

class ResamplerX4 {
 public:
  // Stores `x` and writes the four phases for it to out[0..3], oldest position first. Each value
  // is rounded to single precision. The four values lie between the samples five and six frames
  // back, so the filter delays by about five and a half input frames.
  void Push(double* out, double x) noexcept;
  // History zeros, write index 0.
  void Reset() noexcept;

 private:
  std::array<double, 16> _history{};
  uint32_t _writeIndex = 0;
};

}  // namespace dsp
