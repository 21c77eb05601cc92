// The direct resamplers: start-up delay, bypass and block copies, ratio ramps, the creep into
// bypass, block-size independence, click-free transitions, and the factories.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "media/dsp/resample/audio_resampler_direct.h"
#include "media/dsp/resample/audio_resampler_engine_bez3f.h"
#include "media/dsp/resample/audio_resampler_engine_chb.h"
#include "media/dsp/resample/audio_resampler_engines.h"
#include "media/dsp/resample/audio_resampler_soxr.h"
#include "media/dsp/resample/audio_resampler_t.h"
#include "support/resampler_drive.h"

namespace dsp {
namespace {

using test::Drive;
using test::RatioChange;
using test::Sine;

const char* const kEngineNames[] = {"Lin", "Bez2", "Bez3", "Chb44", "Bez3f", "Bez6", "Lg6"};

std::unique_ptr<IAudioResamplerDirect> Make(int32_t type, uint32_t channels) {
  auto resampler = CreateAudioResamplerDirect(type);
  resampler->Init(1.1, 1.0, channels, true, 0);
  return resampler;
}

std::vector<float> Ramp(uint64_t frames, float first = 1.0f) {
  std::vector<float> values(frames);
  for (uint64_t i = 0; i < frames; ++i) values[i] = first + static_cast<float>(i);
  return values;
}

TEST(DirectResamplerTest, FourPointEngineDelaysTwoFramesAndBypassesFromTheSecondOutput) {
  AudioResamplerT<AudioResamplerEngineBez3> resampler;
  ASSERT_TRUE(resampler.Init(1.1, 1.0, 1, true, 0));
  std::vector<float> out;
  for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) {
    float y = 0.0f;
    uint64_t used = 0, produced = 0;
    ASSERT_TRUE(resampler.Process(&x, 1, used, &y, 1, produced));
    EXPECT_EQ(used, 1u);
    if (produced == 1) out.push_back(y);
    if (out.size() == 1) {
      EXPECT_TRUE(resampler.IsBypass());
    }
  }
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));
}

TEST(DirectResamplerTest, FirstOutputEqualsFirstInputAfterTheStartDelay) {
  // Lin after two input frames, four-point engines after three, six-point after four.
  const uint64_t firstOutputAt[] = {2, 3, 3, 3, 3, 4, 4};
  for (int32_t type = 0; type < 7; ++type) {
    SCOPED_TRACE(kEngineNames[type]);
    auto resampler = Make(type, 1);
    const std::vector<float> input = Ramp(8, 0.25f);
    uint64_t frame = 0;
    for (; frame < input.size(); ++frame) {
      float y = -9.0f;
      uint64_t used = 0, produced = 0;
      resampler->Process(&input[frame], 1, used, &y, 1, produced);
      if (produced == 1) {
        if (type != 4) {
          EXPECT_EQ(y, 0.25f);  // the oversampled engine filters: no exact sample
        }
        break;
      }
    }
    EXPECT_EQ(frame + 1, firstOutputAt[type]);
  }
}

TEST(DirectResamplerTest, BlockAfterInitRunsFrameByFrameThenBlocksCopyWithTheHeldBackFrames) {
  AudioResamplerT<AudioResamplerEngineBez3> resampler;
  resampler.Init(1.1, 1.0, 1, true, 0);
  const std::vector<float> input = Ramp(200);
  std::vector<float> out(100);
  uint64_t used = 0, produced = 0;
  resampler.Process(input.data(), 100, used, out.data(), 100, produced);
  EXPECT_EQ(used, 100u);
  EXPECT_EQ(produced, 98u);
  EXPECT_EQ(out[97], 98.0f);
  resampler.Process(input.data() + 100, 100, used, out.data(), 100, produced);
  EXPECT_EQ(used, 100u);
  ASSERT_EQ(produced, 100u);
  EXPECT_EQ(out[0], 99.0f);
  EXPECT_EQ(out[1], 100.0f);
  EXPECT_EQ(out[99], 198.0f);
  // A third block is served from the tail of the second one.
  const std::vector<float> more = Ramp(100, 201.0f);
  resampler.Process(more.data(), 100, used, out.data(), 100, produced);
  EXPECT_EQ(out[0], 199.0f);
  EXPECT_EQ(out[2], 201.0f);
}

TEST(DirectResamplerTest, BlockCopiesNeedTwiceTheTailAndGiveTheFrameByFrameResult) {
  struct Case {
    int32_t type;
    uint64_t twiceTail;
  };
  for (const Case c : {Case{0, 2}, Case{1, 6}, Case{2, 6}, Case{3, 6}, Case{5, 10}, Case{6, 10}}) {
    SCOPED_TRACE(kEngineNames[c.type]);
    const std::vector<float> input = Sine(400, 2, 0.013, 0.8);
    const std::vector<float> byFrame = Drive(*Make(c.type, 2), input, 2, 1);
    for (uint64_t block : {c.twiceTail - 1, c.twiceTail, c.twiceTail + 1, uint64_t{64}}) {
      EXPECT_EQ(Drive(*Make(c.type, 2), input, 2, block), byFrame) << "block " << block;
    }
  }
}

template <class Engine>
void ExpectBlockPathFrom(uint64_t twiceTail) {
  AudioResamplerT<Engine> resampler;
  resampler.Init(1.1, 1.0, 1, true, 0);
  const std::vector<float> input = Sine(4096, 1, 0.01, 0.5);
  std::vector<float> out(4096);
  uint64_t used = 0, produced = 0;
  for (int i = 0; i < 16; ++i) resampler.Process(input.data() + i, 1, used, out.data(), 1, produced);
  ASSERT_TRUE(resampler.IsBypass());
  // The block path leaves the newest frames in the tail; the frame loop takes a pending tail.
  resampler.Process(input.data(), twiceTail - 1, used, out.data(), twiceTail - 1, produced);
  EXPECT_FALSE(resampler.HasPendingTail());
  resampler.Process(input.data(), twiceTail, used, out.data(), twiceTail, produced);
  EXPECT_TRUE(resampler.HasPendingTail());
  // min(input, room) decides.
  resampler.Process(input.data(), 4096, used, out.data(), twiceTail - 1, produced);
  EXPECT_FALSE(resampler.HasPendingTail());
}

TEST(DirectResamplerTest, BlockPathStartsAtTwiceTheTail) {
  ExpectBlockPathFrom<AudioResamplerEngineLin>(2);
  ExpectBlockPathFrom<AudioResamplerEngineBez2>(6);
  ExpectBlockPathFrom<AudioResamplerEngineChb<4, 4>>(6);
  ExpectBlockPathFrom<AudioResamplerEngineBez6>(10);
  ExpectBlockPathFrom<AudioResamplerEngineLg6>(10);
}

TEST(DirectResamplerTest, BlockCopiesKeepTheDelayAcrossMixedBlockSizes) {
  AudioResamplerT<AudioResamplerEngineBez6> resampler;
  resampler.Init(1.1, 1.0, 1, true, 0);
  const std::vector<float> input = Ramp(1000);
  std::vector<float> out(100);
  uint64_t used = 0, produced = 0;
  resampler.Process(input.data(), 20, used, out.data(), 20, produced);  // start-up, then bypass
  EXPECT_EQ(produced, 17u);
  resampler.Process(input.data() + 20, 20, used, out.data(), 20, produced);  // block copy
  EXPECT_EQ(out[0], 18.0f);  // three frames of delay, read out of the histories
  resampler.Process(input.data() + 40, 9, used, out.data(), 9, produced);  // tail, then frames
  EXPECT_EQ(out[0], 38.0f);
  resampler.Process(input.data() + 49, 10, used, out.data(), 10, produced);  // block copy again
  EXPECT_EQ(produced, 10u);
  EXPECT_EQ(out[0], 47.0f);
  EXPECT_EQ(out[9], 56.0f);
  resampler.Process(input.data() + 59, 10, used, out.data(), 10, produced);  // from the tail
  EXPECT_EQ(out[0], 57.0f);
}

TEST(DirectResamplerTest, Bez3fNeverCopiesBlocks) {
  // Frame by frame through the oversampler, the output is filtered: a block is not copied.
  AudioResamplerT<AudioResamplerEngineBez3f> resampler;
  resampler.Init(1.1, 1.0, 1, true, 0);
  const std::vector<float> input = Sine(2000, 1, 0.3, 0.5);
  std::vector<float> out(2000);
  uint64_t used = 0, produced = 0;
  resampler.Process(input.data(), 1000, used, out.data(), 1000, produced);
  ASSERT_TRUE(resampler.IsBypass());
  resampler.Process(input.data() + 1000, 1000, used, out.data(), 1000, produced);
  EXPECT_EQ(produced, 1000u);
  EXPECT_FALSE(resampler.HasPendingTail());
  // Equal to its own frame-by-frame result, and not a delayed copy of the input.
  EXPECT_EQ(Drive(*Make(4, 1), input, 1, 1000), Drive(*Make(4, 1), input, 1, 1));
  int copies = 0;
  for (uint64_t d = 0; d < 16; ++d) copies += out[100] == input[1000 + 100 - d];
  EXPECT_EQ(copies, 0);
}

TEST(DirectResamplerTest, OutputDoesNotDependOnTheBlockSize) {
  const std::vector<float> input = Sine(20000, 2, 1000.0 / 48000.0, 0.7);
  const std::vector<RatioChange> ramp = {{6000, 1.02, 300}, {9000, 0.97, 0}, {12000, 1.0, 500}};
  for (int32_t type = 0; type < 7; ++type) {
    SCOPED_TRACE(kEngineNames[type]);
    for (const auto& changes : {std::vector<RatioChange>{}, ramp}) {
      const std::vector<float> reference = Drive(*Make(type, 2), input, 2, 1, changes);
      EXPECT_EQ(Drive(*Make(type, 2), input, 2, 7, changes), reference);
      EXPECT_EQ(Drive(*Make(type, 2), input, 2, 4096, changes), reference);
    }
  }
}

TEST(DirectResamplerTest, RatioSetsTheOutputCount) {
  // From a running bypass, 10^6 frames at 1.01 give 10^6 / 1.01 frames.
  AudioResamplerT<AudioResamplerEngineBez6> resampler;
  resampler.Init(1.1, 1.0, 1, true, 0);
  const std::vector<float> warm = Sine(1000, 1, 0.01, 0.5);
  Drive(resampler, warm, 1, 256);
  ASSERT_TRUE(resampler.IsBypass());
  resampler.SetIoRatio(1.01, 0);
  EXPECT_FALSE(resampler.IsBypass());
  const std::vector<float> input = Sine(1000000, 1, 0.01, 0.5);
  const double produced = static_cast<double>(Drive(resampler, input, 1, 4096).size());
  EXPECT_NEAR(produced, 1e6 / 1.01, 2.0);

  // Below 1.0 the audio grows.
  resampler.SetIoRatio(0.98, 0);
  EXPECT_NEAR(static_cast<double>(Drive(resampler, input, 1, 4096).size()), 1e6 / 0.98, 2.0);
}

// The step in force after each output frame, feeding one input frame at a time.
template <class Resampler>
std::vector<double> StepsPerOutput(Resampler& resampler, const std::vector<float>& input) {
  std::vector<double> steps;
  for (float x : input) {
    float y = 0.0f;
    uint64_t used = 0, produced = 0;
    resampler.Process(&x, 1, used, &y, 1, produced);
    if (produced == 1) steps.push_back(resampler.GetStep());
  }
  return steps;
}

TEST(DirectResamplerTest, RampReachesItsTargetExactly) {
  AudioResamplerT<AudioResamplerEngineBez6> resampler;
  resampler.Init(1.1, 1.0, 1, true, 0);
  const std::vector<float> input = Sine(400, 1, 0.01, 0.5);
  Drive(resampler, input, 1, 64);
  resampler.SetIoRatio(1.1, 100);
  EXPECT_FALSE(resampler.IsBypass());
  EXPECT_EQ(resampler.GetStep(), 1.0);  // the ramp moves the step only with output
  std::vector<double> steps = StepsPerOutput(resampler, input);
  ASSERT_GT(steps.size(), 120u);
  EXPECT_NEAR(steps[9], 1.0 + 0.001 * 10, 1e-12);  // 0.001 per output frame
  EXPECT_LT(steps[98], 1.1);
  EXPECT_EQ(steps[100], 1.1);  // the 100th or, rounded just below, the 101st sets it exactly
  EXPECT_EQ(steps.back(), 1.1);

  // Down again: the target is reached from above.
  resampler.SetIoRatio(0.9, 7);
  steps = StepsPerOutput(resampler, input);
  EXPECT_GT(steps[0], 0.9);
  EXPECT_EQ(steps[7], 0.9);
  EXPECT_EQ(steps.back(), 0.9);
}

// Output frames until a resampler that ran at 1.0037 locks into bypass again at 1.0.
template <class Engine>
uint64_t OutputsUntilBypass() {
  AudioResamplerT<Engine> resampler;
  resampler.Init(1.1, 1.0, 1, true, 0);
  const std::vector<float> input = Sine(200000, 1, 0.01, 0.5);
  Drive(resampler, std::vector<float>(input.begin(), input.begin() + 1000), 1, 256, {{100, 1.0037, 0}});
  EXPECT_FALSE(resampler.IsBypass());
  resampler.SetIoRatio(1.0, 0);
  uint64_t outputs = 0;
  std::vector<float> out(64);
  for (uint64_t at = 1000; at + 64 <= input.size() && !resampler.IsBypass(); at += 64) {
    uint64_t used = 0, produced = 0;
    resampler.Process(input.data() + at, 64, used, out.data(), 64, produced);
    outputs += produced;
  }
  EXPECT_TRUE(resampler.IsBypass());
  EXPECT_EQ(resampler.GetPosition(), 1.0);
  return outputs;
}

TEST(DirectResamplerTest, BackAtOneThePhaseCreepsIntoBypass) {
  // The phase sits about 0.3 frame off an input frame: some 30000 frames of creep.
  for (uint64_t outputs : {OutputsUntilBypass<AudioResamplerEngineLin>(), OutputsUntilBypass<AudioResamplerEngineBez3>(),
                           OutputsUntilBypass<AudioResamplerEngineBez3f>(), OutputsUntilBypass<AudioResamplerEngineBez6>()}) {
    EXPECT_GT(outputs, 1000u);
    EXPECT_LT(outputs, 100000u);
  }
}

TEST(DirectResamplerTest, RatioChangesAndBypassEntryAndExitDoNotClick) {
  // A clean 1 kHz sine at 48 kHz steps by at most 2 A sin(pi f / fs) per frame; the resampled one
  // at up to 3 % faster playback may step a little more, but a history that does not continue
  // the signal shows as a step well above it.
  const double cycles = 1000.0 / 48000.0, amplitude = 0.8;
  const double cleanStep = 2.0 * amplitude * std::sin(std::numbers::pi * cycles);
  const std::vector<float> input = Sine(60000, 2, cycles, amplitude);
  // Bypass, then 1.01 at once, a ramp to 0.97, back to 1.0 (creep into bypass), then leave it
  // by a ramp and by a direct change, and come back again.
  const std::vector<RatioChange> changes = {{4000, 1.01, 0},    {8000, 0.97, 2000}, {12000, 1.0, 0},
                                            {30000, 1.03, 400}, {32000, 1.0, 600},  {50000, 0.99, 0},
                                            {52000, 1.0, 0}};
  for (int32_t type = 0; type < 7; ++type) {
    SCOPED_TRACE(kEngineNames[type]);
    for (uint64_t block : {uint64_t{1}, uint64_t{480}}) {
      const std::vector<float> out = Drive(*Make(type, 2), input, 2, block, changes);
      // The oversampled engine's bypass output is a quarter frame ahead of its interpolation,
      // a phase step of a quarter frame on entry and exit.
      const double allowed = (type == 4 ? 1.3 : 1.2) * cleanStep;
      EXPECT_LE(test::LargestStep(out, 2, 16), allowed) << "block " << block;
    }
  }
}

TEST(DirectResamplerTest, InitAnswersTheVariableRateRequestAndClearRestarts) {
  AudioResamplerT<AudioResamplerEngineBez3> resampler;
  EXPECT_FALSE(resampler.Init(48000, 44100, 1, false, 0));
  EXPECT_TRUE(resampler.Init(48000, 44100, 1, true, 0));
  // Set up all the same: a fixed-rate request still resamples (at 1.0 with a two-frame delay).
  resampler.Init(48000, 44100, 1, false, 0);
  const std::vector<float> input = Ramp(10);
  EXPECT_EQ(Drive(resampler, input, 1, 10), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));

  // Clear keeps the ratio and starts the history fill again.
  resampler.SetIoRatio(1.25, 0);
  resampler.Clear();
  EXPECT_EQ(resampler.GetStep(), 1.25);
  EXPECT_EQ(resampler.GetPosition(), 3.0);
  const std::vector<float> out = Drive(resampler, input, 1, 10);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_NEAR(out[1], 2.25f, 1e-6);

  // Init again with more channels keeps working per channel.
  resampler.Init(1, 1, 3, true, 0);
  resampler.SetIoRatio(1.0, 0);
  const std::vector<float> stereo = Sine(300, 3, 0.02, 0.5);
  const std::vector<float> three = Drive(resampler, stereo, 3, 64);
  ASSERT_EQ(three.size(), 298u * 3);
  EXPECT_EQ(three[3 * 100 + 2], stereo[3 * 100 + 2]);
}

TEST(DirectResamplerTest, FactoriesPickTheirImplementations) {
  for (int32_t type = 0; type <= 7; ++type) EXPECT_NE(CreateAudioResamplerDirect(type), nullptr) << type;
  EXPECT_EQ(CreateAudioResamplerDirect(-1), nullptr);
  EXPECT_EQ(CreateAudioResamplerDirect(8), nullptr);
  EXPECT_NE(dynamic_cast<AudioResamplerSoxr*>(CreateAudioResamplerDirect(7).get()), nullptr);
  using Chb44 = AudioResamplerT<AudioResamplerEngineChb<4, 4>>;
  EXPECT_NE(dynamic_cast<Chb44*>(CreateAudioResamplerDirect(3).get()), nullptr);

  struct Case {
    uint64_t kind;
    bool (*is)(IAudioResamplerDirect*);
  };
  auto bez3 = [](IAudioResamplerDirect* r) { return dynamic_cast<AudioResamplerT<AudioResamplerEngineBez3>*>(r) != nullptr; };
  auto bez6 = [](IAudioResamplerDirect* r) { return dynamic_cast<AudioResamplerT<AudioResamplerEngineBez6>*>(r) != nullptr; };
  auto bez3f = [](IAudioResamplerDirect* r) { return dynamic_cast<AudioResamplerT<AudioResamplerEngineBez3f>*>(r) != nullptr; };
  auto soxr = [](IAudioResamplerDirect* r) { return dynamic_cast<AudioResamplerSoxr*>(r) != nullptr; };
  for (const Case c : {Case{0, bez6}, Case{1, bez3}, Case{2, bez6}, Case{3, bez3f}, Case{4, bez6},
                       Case{10, soxr}, Case{11, bez6}}) {
    EXPECT_TRUE(c.is(CreateStretchSenderResampler(c.kind).get())) << c.kind;
  }
}

TEST(DirectResamplerTest, SoxrResamplerFollowsItsRatio) {
  AudioResamplerSoxr resampler;
  float sample = 0.0f;
  uint64_t used = 0, produced = 0;
  EXPECT_FALSE(resampler.Process(&sample, 1, used, &sample, 1, produced));  // before Init
  EXPECT_FALSE(resampler.Init(0.0, 0.0, 2, true, 0));                       // no rates
  ASSERT_TRUE(resampler.Init(1.1, 1.0, 2, true, 99));                       // recipe capped at 7
  const std::vector<float> input = Sine(48000, 2, 0.01, 0.5);
  // Variable rate starts at 1.0 whatever the rates say.
  const double atOne = static_cast<double>(Drive(resampler, input, 2, 480).size()) / 2;
  EXPECT_NEAR(atOne, 48000, 400);
  resampler.SetIoRatio(1.05, 0);
  const double faster = static_cast<double>(Drive(resampler, input, 2, 480).size()) / 2;
  EXPECT_NEAR(faster, 48000 / 1.05, 200);
  resampler.Clear();
  // Fixed rate follows the rates.
  ASSERT_TRUE(resampler.Init(48000, 24000, 1, false, 4));
  const std::vector<float> mono = Sine(48000, 1, 0.01, 0.5);
  EXPECT_NEAR(static_cast<double>(Drive(resampler, mono, 1, 480).size()), 24000, 1000);
}

}  // namespace
}  // namespace dsp
