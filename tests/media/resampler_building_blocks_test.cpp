// The four-times oversampler and the least-squares polynomial under the interpolation engines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "media/dsp/resample/approximating_polynom.h"
#include "media/dsp/resample/resampler_x4.h"

namespace dsp {
namespace {

TEST(ResamplerX4Test, ImpulseGivesTapZeroOfEachPhaseAndConstantSettlesAtPhaseSums) {
  ResamplerX4 x4;
  std::array<double, 4> out{};
  x4.Push(out.data(), 5.0);  // dirty history, then Reset
  x4.Reset();
  x4.Push(out.data(), 1.0);
  EXPECT_EQ(out, (std::array<double, 4>{static_cast<float>(14 / 8192.0), static_cast<float>(-239 / 8192.0),
                                        static_cast<float>(-155 / 8192.0), static_cast<float>(-68 / 8192.0)}));

  for (int i = 1; i < 12; ++i) x4.Push(out.data(), 1.0);
  const double outer = static_cast<float>(8205 / 8192.0), inner = static_cast<float>(7971 / 8192.0);
  EXPECT_EQ(out, (std::array<double, 4>{outer, inner, inner, outer}));

  // A step: the four values climb from the older to the newer of the two samples five and six
  // frames back, so they stay at 0 until the step is five frames old.
  x4.Reset();
  std::array<std::array<double, 4>, 8> step{};
  for (auto& values : step) x4.Push(values.data(), 1.0);
  for (int p = 0; p < 4; ++p) EXPECT_LT(std::abs(step[4][p]), 0.2);
  EXPECT_LT(step[5][0], step[5][1]);
  EXPECT_LT(step[5][1], step[5][2]);
  EXPECT_LT(step[5][2], step[5][3]);
}

using Polynom = lsq::ApproximatingPolynom<float, 4, 4>;

TEST(ApproximatingPolynomTest, BasisIsOrthonormalOverTheFourPoints) {
  const Polynom polynom;
  const auto& basis = polynom.GetBasis();
  for (int i = 0; i < 4; ++i) {
    for (int m = 0; m < 4; ++m) {
      double dot = 0.0;
      for (int j = 0; j < 4; ++j) dot += static_cast<double>(basis[i].v[j]) * basis[m].v[j];
      EXPECT_NEAR(dot, i == m ? 1.0 : 0.0, 1e-6) << i << "," << m;
    }
    // The coefficients describe the same polynomial as the values.
    for (int j = 0; j < 4; ++j) {
      double y = 0.0;
      for (int k = 3; k >= 0; --k) y = y * j + basis[i].c[k];
      EXPECT_NEAR(y, basis[i].v[j], 1e-6) << i << " at " << j;
    }
  }
  const std::array<float, 4> p2{0.5f, -0.5f, -0.5f, 0.5f};
  const std::array<float, 4> p3{-0.2236f, 0.6708f, -0.6708f, 0.2236f};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(basis[2].v[j], p2[j], 1e-6);
    EXPECT_NEAR(basis[3].v[j], p3[j], 1e-4);
  }
}

TEST(ApproximatingPolynomTest, FitsAndEvaluates) {
  Polynom polynom;
  EXPECT_EQ(polynom.Evaluate(1.5f), 0.0f);  // before any fit

  const float ramp[4] = {1, 2, 3, 4};
  polynom.Fit(ramp, 0);
  EXPECT_NEAR(polynom.Evaluate(1.5f), 2.5f, 1e-6);
  EXPECT_NEAR(polynom.Evaluate(3.0f), 4.0f, 1e-5);
  polynom.Fit(ramp, 1);  // the mean
  for (float u : {0.0f, 1.0f, 2.7f}) EXPECT_NEAR(polynom.Evaluate(u), 2.5f, 1e-6);
  polynom.Fit(ramp, 9);  // more than there are: all four
  EXPECT_NEAR(polynom.Evaluate(-1.0f), 0.0f, 1e-5);

  const float bump[4] = {0, 1, 0, 0};
  polynom.Fit(bump, 4);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(polynom.Evaluate(static_cast<float>(j)), bump[j], 1e-6);
  // Two terms give the least-squares line: slope -0.1 through the mean 0.25 at u = 1.5.
  polynom.Fit(bump, 2);
  EXPECT_NEAR(polynom.Evaluate(1.5f), 0.25f, 1e-6);
  EXPECT_NEAR(polynom.Evaluate(2.5f), 0.15f, 1e-6);

  EXPECT_ANY_THROW(polynom.Fit(nullptr, 0));
}

}  // namespace
}  // namespace dsp
