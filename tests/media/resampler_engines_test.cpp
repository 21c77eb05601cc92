// Each interpolation engine against a double-precision reference written from its formula (the
// Bézier curves in Bernstein form, Lagrange with plain divisions), on random histories and
// fractions: an engine with other coefficients or another span fails.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "media/dsp/resample/audio_resampler_engine_bez3f.h"
#include "media/dsp/resample/audio_resampler_engine_chb.h"
#include "media/dsp/resample/audio_resampler_engines.h"
#include "media/dsp/resample/resampler_x4.h"

namespace dsp {
namespace {

const double kRho = static_cast<double>(1.0f / 6.0f);

double Cubic(double p0, double p1, double p2, double p3, double t) {
  const double s = 1.0 - t;
  return s * s * s * p0 + 3.0 * s * s * t * p1 + 3.0 * s * t * t * p2 + t * t * t * p3;
}
double Quadratic(double p0, double p1, double p2, double u) {
  const double s = 1.0 - u;
  return s * s * p0 + 2.0 * s * u * p1 + u * u * p2;
}
// Lagrange through (nodes[i], y[i]) at t.
template <size_t N>
double Lagrange(const std::array<double, N>& nodes, const std::array<double, N>& y, double t) {
  double sum = 0.0;
  for (size_t i = 0; i < N; ++i) {
    double weight = 1.0;
    for (size_t k = 0; k < N; ++k) {
      if (k != i) weight *= (t - nodes[k]) / (nodes[i] - nodes[k]);
    }
    sum += y[i] * weight;
  }
  return sum;
}

// The engine stores the double result as float: equal to the reference within one float step
// (a rounding tie may fall either way), or within 1e-12 where the result cancels to almost 0.
void ExpectStoredReference(float got, double reference, const char* what, double t) {
  const float rounded = static_cast<float>(reference);
  const double ulp = std::nextafter(std::abs(rounded), INFINITY) - std::abs(rounded);
  EXPECT_TRUE(std::abs(got - rounded) <= ulp || std::abs(got - reference) <= 1e-12)
      << what << " t=" << t << " got " << got << " want " << reference;
}

struct Fixture {
  std::mt19937 random{27};
  std::uniform_real_distribution<float> sample{-1.0f, 1.0f};
  std::uniform_real_distribution<double> fraction{0.0, 1.0};
};

template <class Engine, size_t N>
std::array<double, N> Fill(Engine& engine, Fixture& f) {
  std::array<double, N> x{};
  for (auto& value : x) {
    const float s = f.sample(f.random);
    engine.Push(s);
    value = s;
  }
  return x;
}

TEST(ResamplerEnginesTest, PolynomialEnginesMatchTheirFormulas) {
  Fixture f;
  for (int round = 0; round < 300; ++round) {
    const double t = round == 0 ? 0.0 : round == 1 ? 0.5 : f.fraction(f.random);
    {
      AudioResamplerEngineLin e;
      const auto x = Fill<AudioResamplerEngineLin, 2>(e, f);
      ExpectStoredReference(e.Interpolate(t), x[0] * (1.0 - t) + x[1] * t, "Lin", t);
    }
    {
      AudioResamplerEngineBez2 e;
      const auto x = Fill<AudioResamplerEngineBez2, 4>(e, f);
      const double c1 = x[1] + (x[2] - x[0]) / 8.0, c2 = x[2] + (x[1] - x[3]) / 8.0, m = (c1 + c2) / 2.0;
      const double want = t <= 0.5 ? Quadratic(x[1], c1, m, 2.0 * t) : Quadratic(m, c2, x[2], 2.0 * t - 1.0);
      ExpectStoredReference(e.Interpolate(t), want, "Bez2", t);
    }
    {
      AudioResamplerEngineBez3 e;
      const auto x = Fill<AudioResamplerEngineBez3, 4>(e, f);
      const double want = Cubic(x[1], x[1] + kRho * (x[2] - x[0]), x[2] - kRho * (x[3] - x[1]), x[2], t);
      ExpectStoredReference(e.Interpolate(t), want, "Bez3", t);
    }
    {
      AudioResamplerEngineBez6 e;
      const auto x = Fill<AudioResamplerEngineBez6, 6>(e, f);
      const double d1 = x[3] - x[1], d2 = x[4] - x[2];
      const double c1 = x[2] + kRho * (d1 + 0.45 * (2.0 * d1 - (x[2] - x[0]) - d2));
      const double c2 = x[3] - kRho * (d2 + 0.45 * (2.0 * d2 - (x[5] - x[3]) - d1));
      ExpectStoredReference(e.Interpolate(t), Cubic(x[2], c1, c2, x[3], t), "Bez6", t);
    }
    {
      AudioResamplerEngineLg6 e;
      const auto x = Fill<AudioResamplerEngineLg6, 6>(e, f);
      ExpectStoredReference(e.Interpolate(t), Lagrange<6>({-2, -1, 0, 1, 2, 3}, x, t), "Lg6", t);
    }
  }
}

TEST(ResamplerEnginesTest, CoefficientsFollowEachPush) {
  // A cached coefficient set must not outlive the history it was made from.
  AudioResamplerEngineBez6 e;
  for (float s : {0.1f, -0.4f, 0.9f, 0.3f, -0.2f, 0.7f}) e.Push(s);
  const float before = e.Interpolate(0.3);
  e.Push(0.5f);
  const double want = [] {
    const std::array<double, 6> x{-0.4f, 0.9f, 0.3f, -0.2f, 0.7f, 0.5f};
    const double d1 = x[3] - x[1], d2 = x[4] - x[2];
    const double c1 = x[2] + kRho * (d1 + 0.45 * (2.0 * d1 - (x[2] - x[0]) - d2));
    const double c2 = x[3] - kRho * (d2 + 0.45 * (2.0 * d2 - (x[5] - x[3]) - d1));
    return Cubic(x[2], c1, c2, x[3], 0.3);
  }();
  EXPECT_NE(e.Interpolate(0.3), before);
  ExpectStoredReference(e.Interpolate(0.3), want, "Bez6 after push", 0.3);
}

TEST(ResamplerEnginesTest, Chb44IsTheCubicThroughItsFourSamplesInSinglePrecision) {
  Fixture f;
  for (int round = 0; round < 300; ++round) {
    const double t = f.fraction(f.random);
    AudioResamplerEngineChb<4, 4> e;
    const auto x = Fill<AudioResamplerEngineChb<4, 4>, 4>(e, f);
    const double want = Lagrange<4>({0, 1, 2, 3}, x, static_cast<float>(1.0 + t));
    // Fit and evaluation run in single precision over samples up to 1.0.
    EXPECT_NEAR(e.Interpolate(t), want, 4e-6) << "t=" << t;
  }
}

TEST(ResamplerEnginesTest, Bez3fInterpolatesTheOversampledValuesOfTheGroupTwoFramesBack) {
  Fixture f;
  AudioResamplerEngineBez3f e;
  ResamplerX4 oversampler;
  std::array<std::array<double, 4>, 40> groups{};
  for (int n = 0; n < 40; ++n) {
    const float s = f.sample(f.random);
    e.Push(s);
    oversampler.Push(groups[n].data(), s);
    if (n < 3) continue;
    // Values counted from the first of the group pushed two frames before the newest.
    auto value = [&](int k) { return groups[n - 2 + k / 4][k % 4]; };
    EXPECT_EQ(e.BypassTap(), static_cast<float>(value(0)));
    for (double t : {0.0, 0.1, 0.25, 0.49, 0.5, 0.8, 0.999, f.fraction(f.random)}) {
      const int q = t >= 0.75 ? 3 : t >= 0.5 ? 2 : t >= 0.25 ? 1 : 0;
      const double u = 4.0 * t - q;
      const double x0 = value(q), x1 = value(q + 1), x2 = value(q + 2), x3 = value(q + 3);
      const double want = Cubic(x1, x1 + kRho * (x2 - x0), x2 - kRho * (x3 - x1), x2, u);
      ExpectStoredReference(e.Interpolate(t), want, "Bez3f", t);
    }
    // At t = 0 the output is the second value, a quarter frame after the bypass tap.
    EXPECT_EQ(e.Interpolate(0.0), static_cast<float>(value(1)));
  }
}

}  // namespace
}  // namespace dsp
