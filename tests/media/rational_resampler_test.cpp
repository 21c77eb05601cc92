// The fixed-ratio resampler: against the ideal resampling of a band-limited signal (the same
// tones taken at the output's times), output in step with the input whatever the pieces it comes
// in, and the rates it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "media/dsp/resample/rational_resampler.h"
#include "support/least_on_interval.h"

namespace dsp {
namespace {

// Five tones below 40 % of `band` Hz, at `rate` Hz, from sample `at` (fractional: a delay).
double Tones(double at, uint32_t rate, double band) {
  double sum = 0.0;
  for (int k = 1; k <= 5; ++k) {
    sum += 0.1 * std::sin(2.0 * std::numbers::pi * (0.08 * k * band) * at / rate + k);
  }
  return sum;
}

struct Rates {
  uint32_t in;
  uint32_t out;
};

TEST(RationalResamplerTest, MatchesTheIdealResamplingInStepWithItsInput) {
  const Rates cases[] = {{22050, 48000}, {11025, 48000}, {48000, 22050}, {48000, 11025},
                         {22050, 44100}, {44100, 11025}, {8000, 11025}};
  for (const Rates rates : cases) {
    SCOPED_TRACE(testing::Message() << rates.in << " Hz to " << rates.out << " Hz");
    const double band = std::min(rates.in, rates.out);
    std::vector<float> in(2 * rates.in);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(Tones(static_cast<double>(i), rates.in, band));

    RationalResampler resampler;
    ASSERT_TRUE(resampler.Init(rates.in, rates.out, 1));
    std::vector<float> out(resampler.MaxOutputFrames(in.size()));
    uint64_t produced = 0;
    // Uneven pieces: after each, the output is the input's length at the other rate, rounded up.
    for (uint64_t at = 0, piece = 1; at < in.size(); at += piece, piece = piece % 331 + 7) {
      piece = std::min<uint64_t>(piece, in.size() - at);
      produced += resampler.Process(in.data() + at, piece, out.data() + produced);
      ASSERT_EQ(produced, ((at + piece) * rates.out + rates.in - 1) / rates.in);
    }

    // The delay that fits the second half best: half the filter, 32 frames at the lower rate.
    const size_t from = produced / 2, to = from + rates.out / 10;
    const auto error = [&](double delay) {
      double sum = 0.0;
      for (size_t j = from; j < to; ++j) {
        const double ideal = Tones(static_cast<double>(j) - delay, rates.out, band);
        sum += (out[j] - ideal) * (out[j] - ideal);
      }
      return sum;
    };
    const double lowerFrames = 32.0 * rates.out / band;
    const double delay = test_support::LeastOnInterval(error, lowerFrames - 2.0, lowerFrames + 2.0, 40);
    double signal = 0.0;
    for (size_t j = from; j < to; ++j) signal += std::pow(Tones(static_cast<double>(j), rates.out, band), 2);
    EXPECT_LT(10.0 * std::log10(error(delay) / signal), -90.0) << "delayed by " << delay << " output frames";
  }
}

TEST(RationalResamplerTest, RefusesRatesWhoseFilterWouldNotFit) {
  EXPECT_TRUE(RationalResampler::Supports(11025, 192000));
  EXPECT_TRUE(RationalResampler::Supports(192000, 8000));
  EXPECT_FALSE(RationalResampler::Supports(48000, 44101));
  EXPECT_FALSE(RationalResampler::Supports(0, 48000));
  RationalResampler resampler;
  EXPECT_FALSE(resampler.Init(48000, 44101, 1));
  EXPECT_FALSE(resampler.Init(22050, 48000, 0));
  const float in[4] = {1, 2, 3, 4};
  float out[16] = {};
  EXPECT_EQ(resampler.Process(in, 4, out), 0u);
}

}  // namespace
}  // namespace dsp
