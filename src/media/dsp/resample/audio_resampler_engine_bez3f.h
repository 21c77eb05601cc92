#pragma once
// Four-times oversampled cubic engine: each input sample goes through the channel's
// oversampler, and the output is the four-point cubic Bézier between neighbouring quarter-frame
// values. It never copies blocks: bypass runs frame by frame through the oversampler, so the
// filtered signal stays continuous.

#include <array>
#include <cstdint>

#include "media/dsp/resample/bezier.h"
#include "media/dsp/resample/engine_history.h"
#include "media/dsp/resample/resampler_x4.h"

namespace dsp {

struct AudioResamplerEngineBez3f : impl::EngineTiming<4> {
  static constexpr bool kBlockCopies = false;

  void Clear() noexcept {
    oversampler.Reset();
    ring.fill(0.0);
    index = 0;
  }
  void Push(float sample) noexcept {
    oversampler.Push(ring.data() + index, sample);
    index = (index + 4) & 15u;
  }
  // The first value of the group pushed two input frames before the newest one.
  float BypassTap() const noexcept { return static_cast<float>(Value(0)); }
  float Interpolate(double t) const noexcept {
    const uint32_t q = t >= 0.75 ? 3 : t >= 0.5 ? 2 : t >= 0.25 ? 1 : 0;
    const double f = 4.0 * (t - q / 4.0);
    double c1 = 0.0, c2 = 0.0;
    impl::CubicControls(Value(q), Value(q + 1), Value(q + 2), Value(q + 3), c1, c2);
    return static_cast<float>(impl::CubicBezier(Value(q + 1), c1, c2, Value(q + 2), f));
  }

  // Ring entry k counted from the start of the group pushed two input frames before the newest
  // (which starts 12 entries behind the write index).
  double Value(uint32_t k) const noexcept { return ring[(index + 4 + k) & 15u]; }

  ResamplerX4 oversampler;
  std::array<double, 16> ring{};
  uint32_t index = 0;
};

}  // namespace dsp
