// The fill-level ratio control: the fill filter's window, r_b from the median deviation with its
// dead band, one update a second, reinitialisation, the trace line, and the real-ratio estimator
// finding a clock 100 ppm fast.
#include "rtpgraph/stretch_ratio/stretch_ratio_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "media/dsp/resample/audio_resampler_direct.h"
#include "support/counting_debug_log.h"

namespace {

// Records the ratios the control hands to the resampler.
class RecordingResampler : public dsp::IAudioResamplerDirect {
 public:
  struct Call {
    double ratio;
    uint64_t slew;
  };
  bool Init(double, double, uint32_t, bool, uint64_t) override { return true; }
  bool Process(const float*, uint64_t, uint64_t&, float*, uint64_t, uint64_t&) override { return true; }
  void SetIoRatio(double ratio, uint64_t slewFrames) override { calls.push_back({ratio, slewFrames}); }
  void Clear() override {}
  std::vector<Call> calls;
};

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint64_t kTarget = 720;  // 15 ms
constexpr uint64_t kPull = 480;    // 10 ms transfers

StretchRatioSetup ControlSetup(double initialRatio = 1.0, bool estimator = false) {
  StretchRatioSetup setup;
  setup.SampleRate = kRate;
  setup.Channels = kChannels;
  setup.TargetFrames = kTarget;
  setup.InitialRatio = initialRatio;
  setup.RealIoRatioEnabled = estimator;
  setup.LogPrefix = L"Buf";
  return setup;
}

// `seconds` of 10 ms transfers with the store `deviation` frames off the target.
void RunFor(StretchRatioControl& control, RecordingResampler& resampler, int64_t deviation, int seconds) {
  const uint64_t stored = uint64_t(int64_t(kTarget) + deviation) * kChannels;
  for (int i = 0; i < seconds * 100; ++i) control.HandleRatio(stored, kPull, &resampler);
}

TEST(FillLevelFilterTest, RingKeepsASecondOfTransfersAtMost10000) {
  for (const auto& [rate, kept] : std::vector<std::pair<uint32_t, uint64_t>>{{8000, 8000}, {48000, 10000}, {0, 10000}}) {
    FillLevelFilter filter;
    filter.Init(rate);
    for (int i = 0; i < 25000; ++i) filter.Push(i < 15000 ? 1000 : 10, 1);
    EXPECT_EQ(filter.GetCount(), kept) << rate;
    EXPECT_EQ(filter.MeanDeviation(), 10.0) << rate;
  }
  FillLevelFilter filter;
  filter.Init(100);
  EXPECT_EQ(filter.MeanDeviation(), 0.0);
  // A per-second value once more than a second of frames has come, and no earlier.
  filter.Push(40, 100);
  EXPECT_EQ(filter.MedianDeviation(), 0.0);
  for (int i = 0; i < 6; ++i) filter.Push(40, 101);
  EXPECT_EQ(filter.MedianDeviation(), 40.0);
  filter.Clear();
  EXPECT_EQ(filter.GetTotalFrames(), 0u);
  EXPECT_EQ(filter.GetCount(), 0u);
  EXPECT_EQ(filter.MedianDeviation(), 0.0);
}

// r_b by the median deviation: the ±1 ms dead band, and the deviation drained over a minute.
TEST(StretchRatioControlTest, CorrectionFromTheMedianDeviation) {
  struct Case {
    int64_t deviation;
    double ratio;
  };
  for (const Case& c : std::vector<Case>{{480, 1 + 480.0 / (kRate * 60.0)},
                                         {-480, 1 - 480.0 / (kRate * 60.0)},
                                         {48, 1.0},  // exactly 1 ms
                                         {-48, 1.0},
                                         {49, 1 + 49.0 / (kRate * 60.0)},
                                         {0, 1.0}}) {
    StretchRatioControl control;
    control.Init(ControlSetup());
    RecordingResampler resampler;
    RunFor(control, resampler, c.deviation, 10);
    EXPECT_DOUBLE_EQ(control.GetRatio(), c.ratio) << c.deviation;
    if (c.ratio == 1.0) {
      EXPECT_TRUE(resampler.calls.empty()) << c.deviation;
    } else {
      ASSERT_FALSE(resampler.calls.empty()) << c.deviation;
      EXPECT_EQ(resampler.calls.back().ratio, control.GetRatio());
      EXPECT_EQ(resampler.calls.back().slew, 32u);
    }
  }
  // The estimator's filter still holds its initial values: r_fix is the initial ratio.
  StretchRatioControl control;
  control.Init(ControlSetup(1.002, true));
  RecordingResampler resampler;
  RunFor(control, resampler, 480, 10);
  EXPECT_DOUBLE_EQ(control.GetRatio(), 1.002 * (1 + 480.0 / (kRate * 60.0)));
}

TEST(StretchRatioControlTest, AtMostOneChangeASecondOfAudio) {
  StretchRatioControl control;
  control.Init(ControlSetup());
  RecordingResampler resampler;
  // A fill that swings widely on every transfer.
  uint64_t frames = 0;
  for (int i = 0; i < 3000; ++i) {
    const uint64_t transfer = 100 + (i * 37) % 900;
    const StretchRatioControl::Step step = control.HandleRatio((kTarget + (i * 7919) % 4000) * kChannels, transfer, &resampler);
    const uint64_t before = frames / kRate;
    frames += transfer;
    EXPECT_EQ(step.updated, frames / kRate != before) << i;
  }
  EXPECT_GT(resampler.calls.size(), 5u);
  EXPECT_LE(resampler.calls.size(), frames / kRate);
  // Two steps within one second of audio update at most once.
  const size_t calls = resampler.calls.size();
  control.HandleRatio(0, 10, &resampler);
  control.HandleRatio(10000, 10, &resampler);
  EXPECT_LE(resampler.calls.size(), calls + 1);
}

TEST(StretchRatioControlTest, ReinitReturnsToTheInitialRatioAndUpdatesAtOnce) {
  StretchRatioControl control;
  control.Init(ControlSetup(1.001, true));
  RecordingResampler resampler;
  RunFor(control, resampler, -480, 10);
  EXPECT_LT(control.GetRatio(), 1.001);
  control.Reinit(&resampler, 1536, true);
  EXPECT_EQ(control.GetRatio(), 1.001);
  ASSERT_FALSE(resampler.calls.empty());
  EXPECT_EQ(resampler.calls.back().ratio, 1.001);
  EXPECT_EQ(resampler.calls.back().slew, 1536u);
  EXPECT_EQ(control.GetFillLevelFilter().GetCount(), 0u);
  // The second last updated survives: the first step after the reinitialisation updates.
  EXPECT_TRUE(control.HandleRatio(kTarget * kChannels, kPull, &resampler).updated);
  EXPECT_EQ(control.GetRatio(), 1.001);
  control.Reinit(nullptr, 0, true);  // without a resampler
  control.SetRatio(std::numeric_limits<double>::quiet_NaN());
  RunFor(control, resampler, 0, 2);
  EXPECT_EQ(control.GetRatio(), 1.001);  // a NaN is always replaced
}

TEST(StretchRatioControlTest, TraceLineOnceASecond) {
  ScopedCountingDebugLog log;
  StretchRatioSetup setup = ControlSetup();
  setup.RatioTrace = true;
  StretchRatioControl control;
  control.Init(setup);
  RecordingResampler resampler;
  StretchRatioControl::Step last;
  for (int i = 0; i < 1000; ++i) {
    const StretchRatioControl::Step step = control.HandleRatio((kTarget + 480) * kChannels, kPull, &resampler);
    if (step.updated) last = step;
  }
  const std::vector<CountingDebugLog::Line> lines = log.Log().Lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.back().text, L"Buf: HandleRatio: r_fix=1.000000000, buf=10.00(10.00) ms, r_b=1.000166667, ratio=1.000166667");
  EXPECT_EQ(lines.back().level, 2);
  EXPECT_TRUE(last.traced);
  EXPECT_DOUBLE_EQ(last.levelMs, 10.0);

  log.Log().Clear();
  control.Init(ControlSetup());
  RunFor(control, resampler, 480, 3);
  EXPECT_EQ(log.Log().Count(), 0u);
}

// The producer runs 100 ppm fast. The buffer feeds the estimator only once both sides moved two
// seconds; within 30 simulated minutes r_fix, and with the store at its target the ratio, reach
// the true ratio within 5 ppm.
TEST(StretchRatioControlTest, EstimatorFindsAProducer100PpmFast) {
  StretchRatioControl control;
  control.Init(ControlSetup(1.0, true));
  RecordingResampler resampler;
  const double trueRatio = 1.0001;
  uint64_t pushed = 0;
  uint64_t pulled = 0;
  double owed = 0;
  for (uint64_t pull = 0; pull < 30 * 60 * 100; ++pull) {
    owed += kPull * trueRatio;
    const uint64_t push = uint64_t(owed);
    owed -= double(push);
    pushed += push;
    control.OnFramesPushed(push, pushed, pulled);
    pulled += kPull;
    control.OnFramesPulled(kPull, pushed, pulled);
    control.HandleRatio(kTarget * kChannels, kPull, &resampler);
    if (pull == 100) {
      EXPECT_EQ(control.GetEstimator()->Ratio(), 1.0);  // not fed yet
    }
  }
  EXPECT_NEAR(control.GetEstimator()->Ratio(), trueRatio, 5e-6);
  EXPECT_NEAR(control.GetRatio(), trueRatio, 5e-6);
  std::printf("Estimator after 30 min at +100 ppm: %.3f ppm\n", (control.GetEstimator()->Ratio() - 1) * 1e6);
}

// Clocks at exactly the same rate, but one packet more was counted on the push side at the start
// (a burst as counting began). Over a few seconds that one packet reads as 2000 ppm; the ratio
// stays the initial one until the pulled audio makes one push at most 100 ppm, and is then
// within that of the truth.
TEST(StretchRatioControlTest, EarlyEstimatesFromWholePacketsDoNotMoveTheRatio) {
  StretchRatioControl control;
  control.Init(ControlSetup(1.0, true));
  RecordingResampler resampler;
  uint64_t pushed = 3 * kRate;
  uint64_t pulled = 3 * kRate;
  double worstPpm = 0;
  for (uint64_t pull = 0; pull < 300 * 100; ++pull) {
    const uint64_t push = pull == 1 ? 2 * kPull : kPull;
    pushed += push;
    control.OnFramesPushed(push, pushed, pulled);
    pulled += kPull;
    control.OnFramesPulled(kPull, pushed, pulled);
    control.HandleRatio(kTarget * kChannels, kPull, &resampler);
    const double ppm = std::abs(control.GetEstimator()->Ratio() - 1.0) * 1e6;
    worstPpm = std::max(worstPpm, ppm);
    if (pull < 90 * 100) {
      ASSERT_EQ(control.GetEstimator()->Ratio(), 1.0) << "at pull " << pull;
    }
  }
  EXPECT_LE(worstPpm, 100.0);
  EXPECT_GT(worstPpm, 0.0);  // trusted in the end, the one packet shows
}

}  // namespace
