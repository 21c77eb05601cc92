#pragma once
// Least-squares polynomial over equally spaced points on an orthonormal discrete Chebyshev
// basis: the Chb44 interpolation engine fits one per channel to its four newest samples.
// Fixed-size, no allocation; one thread at a time.

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>

namespace dsp::lsq {

template <typename T = float>
class IApproximatingPolynom {
 public:
  virtual ~IApproximatingPolynom() = default;
  // Fits samples[0 .. points-1] at u = 0, 1, ... with the first `count` basis polynomials
  // (0, or more than there are, means all of them). Throws for a null `samples`.
  virtual void Fit(const T* samples, uint32_t count) = 0;
  // The fitted polynomial at `u`, in the sample precision; 0 before the first fit.
  virtual T Evaluate(T u) const = 0;
};

template <typename T, uint32_t Points, uint32_t Terms>
class ApproximatingPolynom final : public IApproximatingPolynom<T> {
  static_assert(Terms >= 1 && Terms <= Points, "a fit uses between one and all basis polynomials");

 public:
  // One basis polynomial: its recurrence factors, its coefficients in powers of u and its
  // values at u = 0 .. Points-1.
  struct BasisPolynom {
    double a = 0.0;
    double b = 0.0;
    std::array<T, Points> c{};
    std::array<T, Points> v{};
  };

  ApproximatingPolynom() noexcept { BuildBasis(); }

  void Fit(const T* samples, uint32_t count) override {
    if (samples == nullptr) throw std::exception();
    const uint32_t n = count >= 1 && count <= Terms ? count : Terms;
    _count = n;
    for (uint32_t i = 0; i < n; ++i) {
      const BasisPolynom& p = _basis[i];
      double w = 0.0;
      for (uint32_t j = 0; j < Points; ++j) w += static_cast<T>(p.v[j] * samples[j]);
      _fitted[i] = 0;
      for (uint32_t k = 0; k <= i; ++k) _fitted[k] = static_cast<T>(_fitted[k] + w * p.c[k]);
    }
  }

  T Evaluate(T u) const override {
    if (_count == 0) return 0;
    T r = _fitted[_count - 1];
    for (uint32_t k = _count - 1; k-- > 0;) r = r * u + _fitted[k];
    return r;
  }

  // The basis, for inspection.
  const std::array<BasisPolynom, Terms>& GetBasis() const noexcept { return _basis; }

 private:
  // Three-term recurrence over x = 2u - (Points - 1), so the abscissae are symmetric odd
  // integers: P(k) = a_k x P(k-1) - b_k P(k-2), normalised over the points. Values are computed
  // in double from the stored values and stored in the sample precision.
  void BuildBasis() noexcept {
    constexpr double n2 = static_cast<double>(Points) * Points;
    constexpr double offset = Points - 1.0;
    const T norm = static_cast<T>(1.0 / std::sqrt(static_cast<double>(Points)));
    _basis[0].c[0] = norm;
    _basis[0].v.fill(norm);
    for (uint32_t k = 1; k < Terms; ++k) {
      const double kd = k;
      BasisPolynom& p = _basis[k];
      const BasisPolynom& p1 = _basis[k - 1];
      p.a = std::sqrt((4.0 * kd * kd - 1.0) / (n2 - kd * kd)) / kd;
      p.b = k == 1 ? 0.0
                   : p.a * (kd - 1.0) /
                         std::sqrt((4.0 * (kd - 1.0) * (kd - 1.0) - 1.0) / (n2 - (kd - 1.0) * (kd - 1.0)));
      // P(-1) is zero: the second term only counts from k = 2 on (where b is not 0).
      const BasisPolynom& p2 = k >= 2 ? _basis[k - 2] : _basis[0];
      for (uint32_t j = 0; j < Points; ++j) {
        const double x = 2.0 * j - offset;
        p.v[j] = static_cast<T>(x * p.a * p1.v[j] - p.b * p2.v[j]);
      }
      p.c[0] = static_cast<T>(-offset * p.a * p1.c[0] - p.b * p2.c[0]);
      for (uint32_t i = 1; i < k; ++i) {
        p.c[i] = static_cast<T>(p.a * (2.0 * p1.c[i - 1] - offset * p1.c[i]) - p.b * p2.c[i]);
      }
      p.c[k] = static_cast<T>(2.0 * p.a * p1.c[k - 1]);
    }
  }

  std::array<BasisPolynom, Terms> _basis{};
  std::array<T, Terms> _fitted{};
  uint32_t _count = 0;
};

}  // namespace dsp::lsq
