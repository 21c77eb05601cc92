/*
 * Checks a sine generator that steps through a table of a quarter cycle, from single samples up to
 * the spectrum of a long run. SetPeriod() picks the table and the step, SetLevelDb() the
 * amplitude, and NextSample() and FillBuffer() then advance one shared phase, so the order of
 * calls decides the values expected. The quarter is the rate divided by 4 in whole numbers, so a
 * rate that is not a multiple of 4 gives a slightly shorter cycle and a slightly higher tone. The
 * expected values take that into account.
 */
#include "media/dsp/audio_sin_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

std::vector<double> SineSamples(AUDIO_SIN_GEN& generator, size_t count) {
  std::vector<double> samples(count);
  for (double& sample : samples) sample = generator.NextSample();
  return samples;
}

TEST(AudioSinGenTest, QuarterTableValues) {
  AUDIO_SIN_GEN generator;
  EXPECT_EQ(generator.NextSample(), 0.0);  // no table yet
  generator.SetPeriod(48000, 1000);
  const std::vector<double> samples = SineSamples(generator, 37);
  EXPECT_EQ(samples[0], 0.0);
  EXPECT_DOUBLE_EQ(samples[1], std::sin(1000 * kPi / 24000));
  EXPECT_DOUBLE_EQ(samples[2], std::sin(2000 * kPi / 24000));
  EXPECT_DOUBLE_EQ(samples[3], std::sin(3000 * kPi / 24000));
  // The step is 1000 in a cycle of 48000, so samples 12, 24 and 36 fall on the quarter points.
  // These must be exact: std::sin(kPi) itself gives about 1.2e-16, not 0.
  EXPECT_EQ(samples[12], 1.0);
  EXPECT_EQ(samples[24], 0.0);
  EXPECT_EQ(samples[36], -1.0);

  AUDIO_SIN_GEN shortest;
  // 3 / 4 is 0 in whole numbers, yet the tone still gets a four-sample cycle, the shortest that
  // has both peaks.
  shortest.SetPeriod(3, 1);
  EXPECT_EQ(SineSamples(shortest, 6), (std::vector<double>{0.0, 1.0, 0.0, -1.0, 0.0, 1.0}));
}

TEST(AudioSinGenTest, EverySampleIsTheSineOfItsPhase) {
  struct Case {
    uint32_t rate;
    int32_t frequency;
    double level;
  };
  // The rates 22050, 8002 and 7 round down to cycles of 22048, 8000 and 4. In the last case the
  // step exceeds the cycle: 100000 leaves 4000 after whole cycles of 16000, a quarter turn per
  // sample.
  for (const Case c : {Case{48000, 1000, 0.0}, Case{44100, 997, -6.0}, Case{22050, 1000, -20.0}, Case{8002, 3999, 0.0},
                       Case{7, 1, -1.0}, Case{16000, 100000, 0.0}}) {
    AUDIO_SIN_GEN generator;
    generator.SetPeriod(c.rate, c.frequency);
    const double amplitude = generator.SetLevelDb(c.level);
    // The brackets matter: the whole-number division must come first, or 22050 would give 22050
    // instead of 22048.
    const double cycle = 4.0 * (c.rate / 4);
    for (int64_t k = 0; k < 20000; ++k) {
      // The phase in whole units keeps the reference exact over long runs.
      const double phase = static_cast<double>((k * c.frequency) % static_cast<int64_t>(cycle));
      const double expected = amplitude * std::sin(2 * kPi * phase / cycle);
      ASSERT_NEAR(generator.NextSample(), expected, 1e-12) << c.rate << " Hz, sample " << k;
    }
  }
}

TEST(AudioSinGenTest, PeriodChangesAndLevels) {
  AUDIO_SIN_GEN generator;
  generator.SetPeriod(16, 1);  // quarter 4
  SineSamples(generator, 3);
  generator.SetPeriod(17, 2);  // same quarter: the phase runs on with the new step
  // Three samples at step 1 left the phase at 3 of 16, and 2 * pi * 3 / 16 is 3 * pi / 8. The new
  // step of 2 then leads to 5 of 16.
  EXPECT_DOUBLE_EQ(generator.NextSample(), std::sin(3 * kPi / 8));
  EXPECT_DOUBLE_EQ(generator.NextSample(), std::sin(5 * kPi / 8));
  generator.SetPeriod(20, 1);  // another quarter: a new table, phase 0
  EXPECT_EQ(generator.NextSample(), 0.0);
  // A step far above the cycle, and a negative one.
  generator.SetPeriod(16, 16 * 1000000 + 4);
  // 16000004 leaves 4 after whole cycles of 16, a quarter turn per sample.
  EXPECT_EQ(SineSamples(generator, 3), (std::vector<double>{0.0, 1.0, 0.0}));
  generator.SetPeriod(4, -1);
  // A step of -1 in a cycle of 4 acts like 3, so the wave runs backwards and reaches its trough
  // first.
  EXPECT_EQ(SineSamples(generator, 4), (std::vector<double>{0.0, -1.0, 0.0, 1.0}));

  EXPECT_NEAR(generator.SetLevelDb(-6.0206), 0.5, 1e-5);
  // This also restores full level, on which the exact 1.0 at the end of the test depends.
  EXPECT_EQ(generator.SetLevelDb(0), 1.0);

  // A period above the bound (a rate of 4294967295 Hz would ask for 8.6 GB) is refused without
  // allocating, and the generator goes silent; the largest rate is taken.
  EXPECT_FALSE(generator.SetPeriod(4294967295u, 1000));
  EXPECT_FALSE(generator.SetPeriod(AUDIO_SIN_GEN::kMaxPeriod + 1, 1000));
  EXPECT_EQ(SineSamples(generator, 2), (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(generator.SetPeriod(AUDIO_SIN_GEN::kMaxPeriod, AUDIO_SIN_GEN::kMaxPeriod / 4));
  // A frequency of a quarter of the period moves one whole quarter per sample, so the second
  // sample reads the far end of the largest table.
  EXPECT_EQ(SineSamples(generator, 2), (std::vector<double>{0.0, 1.0}));
}

// The cycle 0, 1, 0, -1 written in one sample type, `channels` channels, all selected.
template <typename Sample>
std::vector<Sample> Written(uint32_t bits, bool isFloat, uint32_t channels = 1, uint32_t mask = ~0u) {
  AUDIO_SIN_GEN generator;
  generator.SetPeriod(3, 1);
  // The buffer starts as zeros, so the 128 expected in unselected 8-bit channels has to be written
  // by FillBuffer as silence.
  std::vector<Sample> out(4 * channels);
  generator.FillBuffer(out.data(), 4, channels, bits, isFloat, mask);
  return out;
}

TEST(AudioSinGenTest, FillBufferFormats) {
  EXPECT_EQ(Written<float>(32, true), (std::vector<float>{0, 1, 0, -1}));
  EXPECT_EQ(Written<double>(64, true), (std::vector<double>{0, 1, 0, -1}));
  // Unsigned 8-bit samples centre on 128. As in the other integer types, the positive peak stops
  // one step short of the negative one: 127 above the centre, 128 below.
  EXPECT_EQ(Written<uint8_t>(8, false), (std::vector<uint8_t>{128, 255, 128, 0}));
  EXPECT_EQ(Written<int16_t>(16, false), (std::vector<int16_t>{0, 32767, 0, -32768}));
  EXPECT_EQ(Written<int32_t>(32, false), (std::vector<int32_t>{0, 2147483647, 0, -2147483648}));
  AUDIO_SIN_GEN generator;
  generator.SetPeriod(3, 1);
  uint8_t bytes[12] = {};
  generator.FillBuffer(bytes, 4, 1, 24, false, 1);
  // Three bytes per sample, lowest first: 0x7FFFFF is FF FF 7F and -0x800000 is 00 00 80.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12),
            (std::vector<uint8_t>{0, 0, 0, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0x00, 0x00, 0x80}));

  // Levels beyond full scale are limited.
  generator.SetPeriod(3, 1);
  // 20 dB is a factor of 10, so the peaks would be 10 and -10 without the limit.
  generator.SetLevelDb(20);
  float loud[4];
  generator.FillBuffer(loud, 4, 1, 32, true, 1);
  EXPECT_EQ(std::vector<float>(loud, loud + 4), (std::vector<float>{0, 1, 0, -1}));

  // Unsupported types write nothing and keep the phase.
  std::vector<int16_t> untouched(4, 5);
  // Width and kind count together: 16 bits passes as integer but not as float, and 12 bits is
  // refused. The fill value 5 would reveal even written silence.
  generator.FillBuffer(untouched.data(), 4, 1, 16, true, 1);
  generator.FillBuffer(untouched.data(), 4, 1, 12, false, 1);
  EXPECT_EQ(untouched, std::vector<int16_t>(4, 5));
}

TEST(AudioSinGenTest, ChannelMask) {
  EXPECT_EQ(Written<int16_t>(16, false, 3, 0b101),
            (std::vector<int16_t>{0, 0, 0, 32767, 0, 32767, 0, 0, 0, -32768, 0, -32768}));
  EXPECT_EQ(Written<uint8_t>(8, false, 2, 0b10), (std::vector<uint8_t>{128, 128, 128, 255, 128, 128, 128, 0}));
  // Channel 32 follows bit 0.
  const std::vector<float> wide = Written<float>(32, true, 33, 0b1);
  // Index 33 starts the second frame, where the tone is at its peak; the first frame is 0 in every
  // channel and would prove nothing.
  for (uint32_t c = 0; c < 33; ++c) EXPECT_EQ(wide[33 + c], c == 0 || c == 32 ? 1.0f : 0.0f) << c;
}

// The tone's frequency as a spectrum shows it: the peak bin of a Hann-windowed FFT, refined by
// the parabola through the log magnitudes of the peak and its neighbours.
double MeasureFrequency(uint32_t rate, int32_t frequency) {
  // At 44100 Hz a bin is about 0.34 Hz wide, far coarser than the 0.01 Hz tolerance, hence the
  // refinement between bins.
  constexpr size_t kSize = size_t{1} << 17;
  AUDIO_SIN_GEN generator;
  generator.SetPeriod(rate, frequency);
  std::vector<std::complex<double>> bins(kSize);
  for (size_t i = 0; i < kSize; ++i) {
    // The window fades both ends to zero, so a tone that does not fit a whole number of cycles
    // leaks less into distant bins.
    const double window = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / kSize);
    bins[i] = generator.NextSample() * window;
  }
  // Iterative radix-2 FFT.
  for (size_t i = 1, j = 0; i < kSize; ++i) {
    size_t bit = kSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(bins[i], bins[j]);
  }
  for (size_t length = 2; length <= kSize; length <<= 1) {
    const std::complex<double> unit = std::polar(1.0, -2 * kPi / static_cast<double>(length));
    for (size_t start = 0; start < kSize; start += length) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < length / 2; ++k, w *= unit) {
        const std::complex<double> even = bins[start + k];
        const std::complex<double> odd = bins[start + k + length / 2] * w;
        bins[start + k] = even + odd;
        bins[start + k + length / 2] = even - odd;
      }
    }
  }
  size_t peak = 1;
  // The input is real, so the upper half of the spectrum mirrors the lower. Starting at 1 and
  // stopping below the middle also keeps both neighbours of the peak in range.
  for (size_t i = 1; i < kSize / 2; ++i) {
    if (std::abs(bins[i]) > std::abs(bins[peak])) peak = i;
  }
  const double a = std::log(std::abs(bins[peak - 1]));
  const double b = std::log(std::abs(bins[peak]));
  const double c = std::log(std::abs(bins[peak + 1]));
  // The vertex of the parabola in bins from the peak, leaning towards the larger neighbour: a = 1,
  // b = 3, c = 2 gives 0.5 * -1 / -3, about 0.17.
  const double offset = 0.5 * (a - c) / (a - 2 * b + c);
  return (static_cast<double>(peak) + offset) * rate / kSize;
}

TEST(AudioSinGenTest, SpectrumPeakIsTheToneFrequency) {
  const double at44100 = MeasureFrequency(44100, 1000);
  const double at22050 = MeasureFrequency(22050, 1000);
  std::printf("measured tone: %.4f Hz at 44100 Hz, %.4f Hz at 22050 Hz (expected %.4f)\n", at44100, at22050,
              1000.0 * 22050 / 22048);
  EXPECT_NEAR(at44100, 1000.0, 0.01);
  // The shortened cycle raises the tone to about 1000.09 Hz, a shift nine times the tolerance.
  EXPECT_NEAR(at22050, 1000.0 * 22050 / 22048, 0.01);
}

}  // namespace
