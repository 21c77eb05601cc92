#include "media/dsp/resample/resampler_x4.h"

namespace dsp {
namespace {

constexpr uint32_t kPhases = 4;
constexpr uint32_t kTaps = 12;

// The taps in units of 1/8192; tap 0 multiplies the newest value. Phase 3 is phase 0 reversed,
// phase 2 is phase 1 reversed.
constexpr int32_t kTapUnits[kPhases][kTaps] = {
    {14, 90, -161, 272, -487, 1125, 7964, -838, 390, -218, 122, -68},
    {-239, 240, -424, 730, -1364, 3810, 6388, -1641, 832, -477, 271, -155},
    {-155, 271, -477, 832, -1641, 6388, 3810, -1364, 730, -424, 240, -239},
    {-68, 122, -218, 390, -838, 7964, 1125, -487, 272, -161, 90, 14},
};

// Scaling by a power of two is exact, so the scaled taps give the same sums as integer taps
// divided afterwards.
constexpr auto kTapTable = [] {
  std::array<std::array<double, kTaps>, kPhases> table{};
  for (uint32_t p = 0; p < kPhases; ++p) {
    for (uint32_t k = 0; k < kTaps; ++k) table[p][k] = kTapUnits[p][k] / 8192.0;
  }
  return table;
}();

}  // namespace

void ResamplerX4::Push(double* out, double x) noexcept {
  _history[_writeIndex] = x;
  _writeIndex = (_writeIndex + 1) & 15u;
  for (uint32_t p = 0; p < kPhases; ++p) {
    double y = 0.0;
    for (uint32_t k = 0; k < kTaps; ++k) {
      y += kTapTable[p][k] * _history[(_writeIndex - 1u - k) & 15u];
    }
    out[p] = static_cast<float>(y);
  }
}

void ResamplerX4::Reset() noexcept {
  _history.fill(0.0);
  _writeIndex = 0;
}

}  // namespace dsp
