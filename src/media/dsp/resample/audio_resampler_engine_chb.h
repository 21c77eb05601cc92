#pragma once
// Interpolation engine that fits a least-squares polynomial on the discrete Chebyshev basis to
// the channel's four newest samples and evaluates it between the middle two. With all four
// basis polynomials the fit is the cubic through the four samples; fewer terms smooth.

#include <cstdint>

#include "media/dsp/resample/approximating_polynom.h"
#include "media/dsp/resample/engine_history.h"

namespace dsp {

template <uint32_t Points, uint32_t Terms>
struct AudioResamplerEngineChb : impl::FourPointTiming {
  static_assert(Points == 4, "the engine's delay and bypass tap are those of four points");

  void Clear() noexcept {
    h.Clear();
    valid = false;
  }
  void Push(float sample) noexcept {
    h.Push(sample);
    valid = false;
  }
  float BypassTap() const noexcept { return h.x[1]; }
  float Interpolate(double t) {
    if (!valid) {
      polynom.Fit(h.x.data(), 0);
      valid = true;
    }
    return polynom.Evaluate(static_cast<float>(1.0 + t));
  }

  impl::SampleHistory<Points> h;
  lsq::ApproximatingPolynom<float, Points, Terms> polynom;
  bool valid = false;
};

}  // namespace dsp
