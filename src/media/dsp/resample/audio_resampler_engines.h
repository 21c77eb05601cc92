#pragma once
// The polynomial interpolation engines of the direct resampler, one record per channel: linear,
// quadratic and cubic Bézier over four points, cubic Bézier over six points, and six-point
// Lagrange. See engine_history.h for what an engine provides.

#include <array>
#include <cstdint>

#include "media/dsp/resample/bezier.h"
#include "media/dsp/resample/engine_history.h"

namespace dsp {

// Straight line between the two newest samples.
struct AudioResamplerEngineLin : impl::HistoryEngine<2> {
  float Interpolate(double t) const noexcept { return static_cast<float>(impl::Lerp(h.x[0], h.x[1], t)); }
};

// Two quadratic Bézier halves meeting at the midpoint of the cubic's control points.
struct AudioResamplerEngineBez2 : impl::HistoryEngine<4> {
  float Interpolate(double t) noexcept {
    const double x1 = h.x[1], x2 = h.x[2];
    if (!valid) {
      c1 = x1 + (x2 - h.x[0]) * 0.125;
      c2 = x2 + (x1 - h.x[3]) * 0.125;
      m = (c1 + c2) / 2.0;
      valid = true;
    }
    const double y = t <= 0.5 ? impl::QuadraticBezier(x1, c1, m, 2.0 * t)
                              : impl::QuadraticBezier(m, c2, x2, 2.0 * (t - 0.5));
    return static_cast<float>(y);
  }

  double c1 = 0.0, c2 = 0.0, m = 0.0;
};

// Cubic Bézier between x1 and x2 with Catmull-Rom-like tangents.
struct AudioResamplerEngineBez3 : impl::HistoryEngine<4> {
  float Interpolate(double t) noexcept {
    if (!valid) {
      impl::CubicControls(h.x[0], h.x[1], h.x[2], h.x[3], c1, c2);
      valid = true;
    }
    return static_cast<float>(impl::CubicBezier(h.x[1], c1, c2, h.x[2], t));
  }

  double c1 = 0.0, c2 = 0.0;
};

// Cubic Bézier between x2 and x3 whose tangents also weigh the outer neighbours.
struct AudioResamplerEngineBez6 : impl::HistoryEngine<6> {
  float Interpolate(double t) noexcept {
    const std::array<float, 6>& x = h.x;
    if (!valid) {
      const double d1 = static_cast<double>(x[3]) - x[1];
      const double d2 = static_cast<double>(x[4]) - x[2];
      c1 = x[2] + impl::kRho * (d1 + 0.45 * ((d1 - (static_cast<double>(x[2]) - x[0])) + (d1 - d2)));
      c2 = x[3] - impl::kRho * (d2 + 0.45 * ((d2 - (static_cast<double>(x[5]) - x[3])) + (d2 - d1)));
      valid = true;
    }
    return static_cast<float>(impl::CubicBezier(x[2], c1, c2, x[3], t));
  }

  double c1 = 0.0, c2 = 0.0;
};

// Lagrange polynomial through the six samples at nodes -2 .. 3, evaluated between nodes 0 and 1.
struct AudioResamplerEngineLg6 : impl::HistoryEngine<6> {
  static constexpr int kNodes[6] = {-2, -1, 0, 1, 2, 3};
  // r[i][k] = 1 / (n_i - n_k); the diagonal is unused.
  static constexpr auto kReciprocals = [] {
    std::array<std::array<double, 6>, 6> r{};
    for (int i = 0; i < 6; ++i) {
      for (int k = 0; k < 6; ++k) r[i][k] = i == k ? 0.0 : 1.0 / (kNodes[i] - kNodes[k]);
    }
    return r;
  }();

  float Interpolate(double t) const noexcept {
    double y = 0.0;
    for (int i = 0; i < 6; ++i) {
      double product = h.x[i];
      for (int k = 0; k < 6; ++k) {
        if (k != i) product *= (t - kNodes[k]) * kReciprocals[i][k];
      }
      y += product;
    }
    return static_cast<float>(y);
  }
};

}  // namespace dsp
