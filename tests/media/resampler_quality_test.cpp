// Resampling quality: the signal-to-noise ratio of a 1 kHz sine at 48 kHz through every direct
// resampler at ratio 1.001, and through the buffered resampler from 48 to 44.1 kHz. Prints the
// table it measures.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "media/dsp/resample/audio_resampler_direct.h"
#include "media/dsp/resample/audio_resampler_sox.h"
#include "support/resampler_drive.h"

namespace dsp {
namespace {

constexpr double kQualityRate = 48000.0;
constexpr double kTone = 1000.0;

TEST(ResamplerQualityTest, SineThroughEveryResampler) {
  struct Row {
    int32_t type;
    const char* name;
    double floorDb;
  };
  // Floors some 5 to 20 dB below what each measures. The oversampled engine is held back by its
  // filter, whose phases differ in gain by 3 %.
  const Row rows[] = {{0, "Lin", 55},   {1, "Bez2", 80}, {2, "Bez3", 80}, {3, "Chb44", 100},
                      {4, "Bez3f", 35}, {5, "Bez6", 80}, {6, "Lg6", 130}, {7, "Soxr", 100}};
  const double ratio = 1.001;
  const std::vector<float> input = test::Sine(96000, 2, kTone / kQualityRate, 0.5);
  std::printf("| resampler | SNR at ratio %.3f, 1 kHz at 48 kHz |\n|---|---|\n", ratio);
  for (const Row& row : rows) {
    auto resampler = CreateAudioResamplerDirect(row.type);
    resampler->Init(1.1, 1.0, 2, true, 0);
    resampler->SetIoRatio(ratio, 0);
    const std::vector<float> out = test::Drive(*resampler, input, 2, 480);
    const uint64_t frames = out.size() / 2;
    ASSERT_GT(frames, 90000u) << row.name;
    // Output frame m lies at input frame m * ratio (plus a constant delay): skip the start-up.
    const double snr = test::SineSnrDb(out, 2, 2000, frames - 100, kTone / kQualityRate * ratio);
    std::printf("| %s | %.1f dB |\n", row.name, snr);
    EXPECT_GE(snr, row.floorDb) << row.name;
  }
}

TEST(ResamplerQualityTest, BufferedResampler48To441) {
  auto resampler = AudioResamplerSoX::Create();
  ASSERT_TRUE(resampler->SetInputFormat(48000, 2, 32, true, false));
  ASSERT_TRUE(resampler->SetOutputFormat(44100, 2, 32, true, false));
  ASSERT_TRUE(resampler->Init(0, false, 2.0));
  const std::vector<float> input = test::Sine(96000, 2, kTone / kQualityRate, 0.5);
  for (uint64_t at = 0; at < 96000; at += 480) ASSERT_TRUE(resampler->Push(input.data() + at * 2, 480));
  ASSERT_TRUE(resampler->Drain());
  const uint64_t frames = resampler->GetOutputFrames();
  std::vector<float> out(frames * 2);
  ASSERT_TRUE(resampler->ReadOutput(out.data(), frames));
  const double snr = test::SineSnrDb(out, 2, 2000, frames - 2000, kTone / 44100.0);
  std::printf("| buffered 48 -> 44.1 kHz (recipe 4) | %.1f dB |\n", snr);
  EXPECT_GE(snr, 90.0);
}

}  // namespace
}  // namespace dsp
