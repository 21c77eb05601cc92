// The buffered resampler over libsoxr: formats, set-up, the output queue, draining, and the
// room it reserves, checked against libsoxr called directly.
#include <gtest/gtest.h>
#include <soxr.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "media/dsp/resample/audio_resampler_sox.h"
#include "support/resampler_drive.h"

namespace dsp {
namespace {

std::shared_ptr<AudioResamplerSoX> MakeFloatStereo(uint32_t inRate, uint32_t outRate) {
  auto resampler = AudioResamplerSoX::Create();
  EXPECT_TRUE(resampler->SetInputFormat(inRate, 2, 32, true, false));
  EXPECT_TRUE(resampler->SetOutputFormat(outRate, 2, 32, true, false));
  return resampler;
}

TEST(BufferedResamplerTest, FormatSettersMapToLibsoxrLayouts) {
  struct Case {
    uint32_t bits;
    bool isFloat, planar, accepted;
    uint32_t datatype;
  };
  const Case cases[] = {
      {32, true, false, true, 0}, {32, true, true, true, 4},   {64, true, false, true, 1},
      {64, true, true, true, 5},  {32, false, false, true, 2}, {32, false, true, true, 6},
      {16, false, false, true, 3}, {16, false, true, true, 7}, {24, false, false, false, 2},
      {8, false, false, false, 2}, {16, true, false, false, 2}, {64, false, true, false, 2},
  };
  for (const Case& c : cases) {
    auto resampler = AudioResamplerSoX::Create();
    resampler->SetInputFormat(48000, 2, 16, false, true);  // something else first
    EXPECT_EQ(resampler->SetInputFormat(48000, 2, c.bits, c.isFloat, c.planar), c.accepted) << c.bits;
    EXPECT_EQ(resampler->GetInputDatatype(), c.datatype) << c.bits << " " << c.isFloat << " " << c.planar;
    EXPECT_EQ(resampler->SetOutputFormat(44100, 2, c.bits, c.isFloat, c.planar), c.accepted);
    EXPECT_EQ(resampler->GetOutputDatatype(), c.datatype);
  }
}

TEST(BufferedResamplerTest, InitChecksChannelsAndLayouts) {
  auto resampler = AudioResamplerSoX::Create();
  EXPECT_TRUE(resampler->Push(nullptr, 0));  // nothing to do
  int32_t sample[2] = {};
  EXPECT_FALSE(resampler->Push(sample, 1));  // no converter yet

  // No rates: refused (libsoxr would take them and then never return from processing).
  EXPECT_FALSE(resampler->Init(0, false, 2.0));
  EXPECT_FALSE(resampler->Push(sample, 1));

  // No channels on either side: two each.
  resampler->SetInputFormat(48000, 0, 32, false, false);
  resampler->SetOutputFormat(48000, 0, 32, false, false);
  ASSERT_TRUE(resampler->Init(0, false, 2.0));
  const std::vector<int32_t> stereo(2 * 4800, 1 << 20);
  ASSERT_TRUE(resampler->Push(stereo.data(), 4800));
  EXPECT_GT(resampler->GetOutputFrames(), 4000u);

  // A channel count of 0 keeps the stored one.
  resampler->SetInputFormat(48000, 1, 32, false, false);
  resampler->SetOutputFormat(48000, 0, 32, false, false);
  EXPECT_FALSE(resampler->Init(0, false, 2.0));
  EXPECT_EQ(resampler->GetOutputFrames(), 0u);  // the queue was emptied

  // Planar layouts only with one channel.
  resampler->SetInputFormat(48000, 2, 32, true, true);
  resampler->SetOutputFormat(44100, 2, 32, true, false);
  EXPECT_FALSE(resampler->Init(0, false, 2.0));
  resampler->SetInputFormat(48000, 1, 32, true, true);
  resampler->SetOutputFormat(44100, 1, 32, true, true);
  ASSERT_TRUE(resampler->Init(0, false, 2.0));
  const std::vector<float> mono = test::Sine(4800, 1, 0.01, 0.5);
  EXPECT_TRUE(resampler->Push(mono.data(), 4800));

  // Reset drops the converter and the formats.
  resampler->Reset();
  EXPECT_FALSE(resampler->Push(mono.data(), 1));
  EXPECT_EQ(resampler->GetInputDatatype(), 2u);
  EXPECT_EQ(resampler->GetOutputFrames(), 0u);
}

TEST(BufferedResamplerTest, PushReservesItsEstimateAndKeepsExactlyWhatLibsoxrProduced) {
  auto resampler = MakeFloatStereo(48000, 44100);
  ASSERT_TRUE(resampler->Init(0, false, 2.0));
  const std::vector<float> input = test::Sine(480 * 3, 2, 0.01, 0.5);
  ASSERT_TRUE(resampler->Push(input.data(), 480));
  // floor(480 * 44100 / 48000 + 1) = 442, plus 442 / 16 = 27 and 16.
  EXPECT_EQ(resampler->GetQueueCapacityFrames(), 485u);

  // libsoxr itself, set up the same way and offered the same room (it delivers in bursts, so
  // the room decides how much of a burst comes out now).
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(4, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t direct = soxr_create(48000, 44100, 2, &error, &io, &quality, &runtime);
  ASSERT_NE(direct, nullptr);
  std::vector<float> expected(2 * 2000);
  size_t used = 0, total = 0;
  for (int block = 0; block < 3; ++block) {
    if (block > 0) {
      ASSERT_TRUE(resampler->Push(input.data() + block * 960, 480));
    }
    size_t produced = 0;
    soxr_process(direct, input.data() + block * 960, 480, &used, expected.data() + 2 * total, 485, &produced);
    total += produced;
    EXPECT_EQ(resampler->GetOutputFrames(), total);
  }
  soxr_delete(direct);
  ASSERT_GT(total, 0u);
  const void* queued = resampler->PeekOutput(total);
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(std::memcmp(queued, expected.data(), total * 8), 0);
}

TEST(BufferedResamplerTest, QueueHandsOutWholeFramesOnly) {
  auto resampler = MakeFloatStereo(48000, 48000);
  ASSERT_TRUE(resampler->Init(0, false, 2.0));
  EXPECT_FALSE(resampler->ReadOutput(nullptr, 0));  // empty queue
  EXPECT_EQ(resampler->PeekOutput(0), nullptr);
  const std::vector<float> input = test::Sine(4800, 2, 0.01, 0.5);
  ASSERT_TRUE(resampler->Push(input.data(), 4800));
  const uint64_t queued = resampler->GetOutputFrames();
  ASSERT_GT(queued, 100u);
  ASSERT_TRUE(resampler->ConsumeOutput(queued - 9));
  ASSERT_EQ(resampler->GetOutputFrames(), 9u);
  const float* first = static_cast<const float*>(resampler->PeekOutput(9));
  ASSERT_NE(first, nullptr);
  const std::vector<float> nine(first, first + 18);

  std::vector<float> out(20, -2.0f);
  EXPECT_FALSE(resampler->ReadOutput(out.data(), 10));
  EXPECT_EQ(resampler->GetOutputFrames(), 9u);
  EXPECT_EQ(out[0], -2.0f);
  EXPECT_EQ(resampler->PeekOutput(10), nullptr);
  ASSERT_TRUE(resampler->ReadOutput(out.data(), 4));
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 8), std::vector<float>(nine.begin(), nine.begin() + 8));
  EXPECT_EQ(resampler->GetOutputFrames(), 5u);

  EXPECT_FALSE(resampler->ConsumeOutput(10));  // fewer queued: all of it goes
  EXPECT_EQ(resampler->GetOutputFrames(), 0u);

  // Clear empties the queue and the converter; more input starts afresh.
  ASSERT_TRUE(resampler->Push(input.data(), 4800));
  resampler->Clear();
  EXPECT_EQ(resampler->GetOutputFrames(), 0u);
  ASSERT_TRUE(resampler->Push(input.data(), 4800));
  EXPECT_EQ(resampler->GetOutputFrames(), queued);
}

TEST(BufferedResamplerTest, DrainDeliversTheWholeStream) {
  // 48 -> 44.1 kHz in pushes of 480 frames, each followed by reading everything out, so the
  // queue has no spare room when the drain comes.
  auto resampler = MakeFloatStereo(48000, 44100);
  ASSERT_TRUE(resampler->Init(0, false, 2.0));
  const uint64_t inputFrames = 48000 * 3 + 123;
  const std::vector<float> input = test::Sine(inputFrames, 2, 0.01, 0.5);
  uint64_t total = 0;
  std::vector<float> out(2 * 4096);
  for (uint64_t at = 0; at < inputFrames; at += 480) {
    ASSERT_TRUE(resampler->Push(input.data() + at * 2, std::min<uint64_t>(480, inputFrames - at)));
    const uint64_t ready = resampler->GetOutputFrames();
    if (ready > 0) {
      ASSERT_TRUE(resampler->ReadOutput(out.data(), ready));
    }
    total += ready;
  }
  ASSERT_TRUE(resampler->Drain());
  total += resampler->GetOutputFrames();
  EXPECT_NEAR(static_cast<double>(total), inputFrames * 44100.0 / 48000.0, 2.0);
  EXPECT_TRUE(resampler->Drain());  // nothing left
}

TEST(BufferedResamplerTest, VariableRatePushStaysWithinItsEstimate) {
  auto resampler = MakeFloatStereo(48000, 48000);
  resampler->SetIoRatio(0.5, 0);  // before Init: takes effect there
  ASSERT_TRUE(resampler->Init(0, true, 2.0));
  const std::vector<float> input = test::Sine(100000, 2, 0.01, 0.5);
  ASSERT_TRUE(resampler->Push(input.data(), 100000));
  EXPECT_LT(resampler->GetQueueCapacityFrames() * 8, 10u * 1000 * 1000);
  EXPECT_NEAR(static_cast<double>(resampler->GetOutputFrames()), 200000.0, 2000.0);
  EXPECT_EQ(resampler->GetLastError(), nullptr);

  // Back to 1.0: as many out as in (less the filter's delay).
  ASSERT_TRUE(resampler->SetIoRatio(1.0, 0));
  ASSERT_TRUE(resampler->ConsumeOutput(resampler->GetOutputFrames()));
  ASSERT_TRUE(resampler->Push(input.data(), 100000));
  EXPECT_NEAR(static_cast<double>(resampler->GetOutputFrames()), 100000.0, 2000.0);
}

TEST(BufferedResamplerTest, PrimingPushesSilenceAfterTheDelayIsTaken) {
  auto plain = MakeFloatStereo(48000, 44100);
  ASSERT_TRUE(plain->Init(0, false, 2.0));
  EXPECT_EQ(plain->GetOutputFrames(), 0u);
  auto primed = MakeFloatStereo(48000, 44100);
  ASSERT_TRUE(primed->Init(10000, false, 2.0));
  EXPECT_EQ(primed->GetDelay(), plain->GetDelay());  // taken before priming
  // The silence comes out less the filter's delay.
  const uint64_t frames = primed->GetOutputFrames();
  EXPECT_GT(frames, 10000 * 44100 / 48000 - 2000);
  EXPECT_LT(frames, 10000 * 44100 / 48000);
  const float* silence = static_cast<const float*>(primed->PeekOutput(frames));
  ASSERT_NE(silence, nullptr);
  for (uint64_t i = 0; i < frames * 2; ++i) ASSERT_EQ(silence[i], 0.0f);
}

}  // namespace
}  // namespace dsp
