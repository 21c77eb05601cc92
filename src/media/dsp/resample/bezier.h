#pragma once
// Bézier curves by de Casteljau's repeated linear interpolation, in double: the building block
// of the Bézier interpolation engines.

namespace dsp::impl {

inline double Lerp(double a, double b, double t) noexcept { return a + (b - a) * t; }

inline double QuadraticBezier(double p0, double p1, double p2, double u) noexcept {
  return Lerp(Lerp(p0, p1, u), Lerp(p1, p2, u), u);
}

inline double CubicBezier(double p0, double p1, double p2, double p3, double t) noexcept {
  const double a = Lerp(p0, p1, t);
  const double b = Lerp(p1, p2, t);
  const double c = Lerp(p2, p3, t);
  return Lerp(Lerp(a, b, t), Lerp(b, c, t), t);
}

// The single-precision value nearest 1/6, widened: the control-point weight of the cubic engines.
inline constexpr double kRho = static_cast<double>(1.0f / 6.0f);

// Control points of the cubic through x1 and x2 with tangents from their neighbours.
inline void CubicControls(double x0, double x1, double x2, double x3, double& c1,
                          double& c2) noexcept {
  c1 = x1 + (x2 - x0) * kRho;
  c2 = x2 + (x1 - x3) * kRho;
}

}  // namespace dsp::impl
