#pragma once
// Interpolation engine that fits a least-squares polynomial on the discrete Chebyshev basis to
// the channel's newest samples and evaluates it between the middle two. With as many basis
// polynomials as points the fit passes through every sample; fewer terms smooth. The resampler
// runs it over four points with four terms (Chb44).

#include <cstdint>

#include "media/dsp/resample/approximating_polynom.h"
#include "media/dsp/resample/engine_history.h"

namespace dsp {

template <uint32_t Points, uint32_t Terms>
struct AudioResamplerEngineChb : impl::HistoryEngine<Points> {
  using impl::HistoryEngine<Points>::h;
  using impl::HistoryEngine<Points>::valid;

  float Interpolate(double t) {
    if (!valid) {
      polynom.Fit(h.x.data(), 0);
      valid = true;
    }
    // Between the middle two points.
    return polynom.Evaluate(static_cast<float>(Points / 2 - 1 + t));
  }

  lsq::ApproximatingPolynom<float, Points, Terms> polynom;
};

}  // namespace dsp
