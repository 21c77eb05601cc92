// The fill-level ratio control: the fill weighed by time (it follows the phase of the push and
// pull grids to well below a packet, and leaves the buffer's own trims and pads out of the steady
// fill), the rate estimator finding the producer's clock from the fill's drift, and the ratio
// step: r_b with and without the estimator, one update a second, reinitialisation, the start and
// the trace line.
#include "rtpgraph/stretch_ratio/stretch_ratio_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "foundation/time/clock.h"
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
constexpr uint64_t kTarget = 720;  // 15 ms
constexpr uint64_t kPeriod = 480;  // 10 ms transfers
constexpr uint64_t kTicksPerMs = foundation::kTicksPerMillisecond;

StretchRatioSetup ControlSetup(double initialRatio = 1.0, bool estimator = false) {
  StretchRatioSetup setup;
  setup.SampleRate = kRate;
  setup.TargetFrames = kTarget;
  setup.InitialRatio = initialRatio;
  setup.RealIoRatioEnabled = estimator;
  setup.LogPrefix = L"Buf";
  return setup;
}

// The control on a manual clock, its store held at `deviation` frames from the target, a 10 ms
// transfer every 10 ms; the buffer has started running.
class HeldFill {
 public:
  explicit HeldFill(const StretchRatioSetup& setup) : _scoped(_clock) {
    control.Init(setup);
    control.OnTransfer(kTarget);
    control.Start();
  }
  void RunFor(int64_t deviation, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) Step(deviation);
  }
  StretchRatioControl::Step Step(int64_t deviation, uint64_t frames = kPeriod) {
    _clock.AdvanceTicks(frames * foundation::kTicksPerSecond / kRate);
    control.OnTransfer(uint64_t(int64_t(kTarget) + deviation));
    return control.HandleRatio(frames, &resampler);
  }

  StretchRatioControl control;
  RecordingResampler resampler;

 private:
  foundation::ManualClock _clock;
  foundation::ScopedClock _scoped;
};

// A push of 10 ms `phaseMs` after each 10 ms pull: the store holds L between a pull and the next
// push and L + a packet after it, so its mean over time falls by a millisecond for each
// millisecond the push comes later. A reading at each transfer sees L and L + a packet whatever
// the phase, and would not move until the grids slip past each other.
TEST(FillLevelFilterTest, MeanFollowsThePhaseOfPushesAndPulls) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  for (uint64_t phaseMs = 0; phaseMs < 10; ++phaseMs) {
    FillLevelFilter filter;
    filter.Init(kRate);
    uint64_t level = kTarget;
    filter.OnLevel(level, clock.PerfCounter());
    bool second = false;
    for (int period = 0; period < 200 && !second; ++period) {
      clock.AdvanceTicks(phaseMs * kTicksPerMs);
      level += kPeriod;
      filter.OnLevel(level, clock.PerfCounter());
      clock.AdvanceTicks((10 - phaseMs) * kTicksPerMs);
      level -= kPeriod;
      filter.OnLevel(level, clock.PerfCounter());
      second = filter.Transferred(kPeriod, kTarget, clock.PerfCounter());
    }
    ASSERT_TRUE(second);
    EXPECT_NEAR(filter.MeanDeviation(), 48.0 * double(10 - phaseMs), 1e-6) << phaseMs;
    EXPECT_EQ(filter.GetSecondFrames(), uint64_t{kRate});
  }
}

// The buffer's own trims and pads move the fill but not the steady fill; the median is over the
// last ten seconds; a clock that stands still leaves the level now for the second.
TEST(FillLevelFilterTest, SteadyFillLeavesShiftsOutAndMedianTakesTenSeconds) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  FillLevelFilter filter;
  filter.Init(100);
  filter.OnLevel(100, clock.PerfCounter());
  clock.AdvanceMs(500);
  filter.OnShift(40, -60, clock.PerfCounter());  // trimmed by 60 half way through
  clock.AdvanceMs(500);
  ASSERT_TRUE(filter.Transferred(100, 50, clock.PerfCounter()));
  EXPECT_DOUBLE_EQ(filter.MeanDeviation(), (100 + 40) / 2.0 - 50);
  EXPECT_DOUBLE_EQ(filter.SteadyDeviation(), 100 - 50);
  EXPECT_EQ(filter.GetShift(), -60);
  for (int i = 0; i < 9; ++i) {
    clock.AdvanceMs(1000);
    ASSERT_TRUE(filter.Transferred(100, 50, clock.PerfCounter()));
  }
  EXPECT_DOUBLE_EQ(filter.MedianDeviation(), -10.0);  // nine seconds at 40 and one at 70
  filter.Clear();
  EXPECT_EQ(filter.GetShift(), 0);
  EXPECT_EQ(filter.MedianDeviation(), 0.0);
  filter.OnLevel(80, clock.PerfCounter());
  EXPECT_FALSE(filter.Transferred(99, 50, clock.PerfCounter()));
  EXPECT_TRUE(filter.Transferred(1, 50, clock.PerfCounter()));
  EXPECT_DOUBLE_EQ(filter.MeanDeviation(), 30.0);
}

// While the network is late past an underflow the steady fill's mean leaves the time out, and
// says how much of the second it covers and where the middle of that lies; a second paused
// throughout covers none of it.
TEST(FillLevelFilterTest, PausedTimeIsLeftOutOfTheSteadyMean) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  FillLevelFilter filter;
  filter.Init(100);
  filter.OnLevel(80, clock.PerfCounter());
  clock.AdvanceMs(500);
  filter.OnShift(0, 30, clock.PerfCounter());  // ran dry: 30 frames of silence played
  filter.Pause(clock.PerfCounter(), FillLevelFilter::kNetworkLate);
  clock.AdvanceMs(200);
  filter.OnShift(60, -30, clock.PerfCounter());  // the late frames came, the silence paid back
  filter.Resume(clock.PerfCounter(), FillLevelFilter::kNetworkLate);
  clock.AdvanceMs(300);
  ASSERT_TRUE(filter.Transferred(100, 50, clock.PerfCounter()));
  EXPECT_DOUBLE_EQ(filter.SteadyDeviation(), (80 * 0.5 + 60 * 0.3) / 0.8 - 50);
  EXPECT_DOUBLE_EQ(filter.SteadyShare(), 0.8);
  EXPECT_DOUBLE_EQ(filter.SteadyCentre(), (0.25 * 0.5 + 0.85 * 0.3) / 0.8);
  EXPECT_DOUBLE_EQ(filter.MeanDeviation(), (80 * 0.5 + 0 * 0.2 + 60 * 0.3) - 50);

  // Each reason holds the pause on its own: the network catching up while the consumer's jump is
  // still being counted leaves the time out.
  filter.Pause(clock.PerfCounter(), FillLevelFilter::kNetworkLate);
  filter.Pause(clock.PerfCounter(), FillLevelFilter::kConsumerJump);
  clock.AdvanceMs(500);
  filter.Resume(clock.PerfCounter(), FillLevelFilter::kNetworkLate);
  clock.AdvanceMs(500);
  ASSERT_TRUE(filter.Transferred(100, 50, clock.PerfCounter()));
  EXPECT_EQ(filter.SteadyShare(), 0.0);
}

// The estimator in the loop it serves: the producer `ppm` fast, the resampler applying what the
// estimator gives, each second's mean fill off by the network's jitter (0.15 ms, as 10 ms
// packets up to 5 ms late give). Returns the ratio given out each second.
std::vector<double> EstimatorRun(double ppm, int seconds, uint32_t seed) {
  RealIoRatioEstimator estimator;
  estimator.Init(1.0, 0.05);
  std::mt19937 random(seed);
  std::normal_distribution<double> jitter(0.0, 0.15e-3);
  const double truth = std::log1p(ppm * 1e-6);
  double fill = 0;
  std::vector<double> given;
  for (int second = 0; second < seconds; ++second) {
    const double applied = estimator.Ratio();
    const double growth = truth - std::log(applied);
    estimator.Update(RealIoRatioEstimator::Reading{fill + growth / 2 + jitter(random)}, 1.0, applied);
    fill += growth;
    given.push_back(estimator.Ratio());
  }
  return given;
}

// The rate comes in from the first seconds and steadies; a young estimate moves the ratio only
// as far as it is sure of, so it never runs far past the producer's rate.
TEST(RealIoRatioEstimatorTest, FindsTheProducersRateWithoutOvershooting) {
  for (const double ppm : {300.0, -300.0, 100.0, -100.0}) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
      const std::vector<double> given = EstimatorRun(ppm, 600, seed);
      double worstOvershoot = 0;
      for (const double ratio : given) {
        const double beyond = (ratio - 1) * 1e6 * (ppm > 0 ? 1 : -1) - std::abs(ppm);
        worstOvershoot = std::max(worstOvershoot, beyond);
      }
      EXPECT_LT(worstOvershoot, 30.0) << ppm << " ppm, seed " << seed;
      EXPECT_NEAR((given[9] - 1) * 1e6, ppm, 60.0) << ppm << " ppm, seed " << seed;
      EXPECT_NEAR((given[29] - 1) * 1e6, ppm, 15.0) << ppm << " ppm, seed " << seed;
      EXPECT_NEAR((given[59] - 1) * 1e6, ppm, 8.0) << ppm << " ppm, seed " << seed;
      EXPECT_NEAR((given.back() - 1) * 1e6, ppm, 2.0) << ppm << " ppm, seed " << seed;
    }
  }
}

// A second whose fill is far off (a burst held the packets back) moves a settled estimate by
// little; the estimate stays within the largest change of the initial ratio; Reset forgets it.
TEST(RealIoRatioEstimatorTest, OutlierMovesLittleRangeIsBoundedResetForgets) {
  RealIoRatioEstimator estimator;
  estimator.Init(1.0, 0.05);
  double fill = 0;
  for (int second = 0; second < 120; ++second) {
    estimator.Update(RealIoRatioEstimator::Reading{fill + 100e-6 / 2}, 1.0, 1.0);  // 100 ppm fast, nothing applied
    fill += 100e-6;
  }
  const double settled = estimator.Ratio();
  EXPECT_NEAR((settled - 1) * 1e6, 100, 2);
  estimator.Update(RealIoRatioEstimator::Reading{fill - 5e-3}, 1.0, 1.0);
  EXPECT_LT(std::abs(estimator.Ratio() - settled) * 1e6, 5.0);

  RealIoRatioEstimator bounded;
  bounded.Init(1.0, 0.001);
  fill = 0;
  for (int second = 0; second < 60; ++second) {
    bounded.Update(RealIoRatioEstimator::Reading{fill + 0.01 / 2}, 1.0, 1.0);  // 1 % fast
    fill += 0.01;
  }
  // A fill that runs away at 1 % keeps surprising the settled estimate; it stays at the bound,
  // short of it by what it is unsure of.
  EXPECT_LE(bounded.Ratio(), 1.001 + 1e-12);
  EXPECT_GT(bounded.Ratio(), 1.001 - 10e-6);

  estimator.Reset();
  EXPECT_EQ(estimator.Ratio(), 1.0);
}

// Without the estimator r_b drains the median deviation over a minute, and carries a drift
// alone; no dead band, so a fill that moves moves the ratio smoothly.
// Once settled, a step of the fill that stays (a stall the buffer could not account for) is fill,
// not drift: the rate stays. And a fill that keeps creeping away faster than any clock drifts
// takes the estimate no further than 50 ppm from where it settled, which follows at half a ppm a
// second.
TEST(RealIoRatioEstimatorTest, SettledEstimateTakesAStepAsFillAndCannotWalkAway) {
  RealIoRatioEstimator estimator;
  estimator.Init(1.0, 0.05);
  double fill = 0;
  const auto run = [&](double ppm, int seconds) {
    for (int second = 0; second < seconds; ++second) {
      estimator.Update(RealIoRatioEstimator::Reading{fill + ppm * 1e-6 / 2}, 1.0, 1.0);
      fill += ppm * 1e-6;
    }
  };
  run(100, 120);
  const double settled = (estimator.Ratio() - 1) * 1e6;
  ASSERT_NEAR(settled, 100, 2);

  fill += 5e-3;
  run(100, 30);
  EXPECT_NEAR((estimator.Ratio() - 1) * 1e6, settled, 2.0);

  for (int second = 1; second <= 60; ++second) {
    run(400, 1);
    ASSERT_LE((estimator.Ratio() - 1) * 1e6, settled + 50 + 0.5 * second + 1) << "after " << second << " s";
  }
}

TEST(StretchRatioControlTest, WithoutEstimatorTheFillTermAlone) {
  for (const int64_t deviation : {480, -480, 48, 0}) {
    HeldFill held(ControlSetup());
    held.RunFor(deviation, 12);
    const double expected = 1 + double(deviation) / (kRate * 60.0);
    EXPECT_DOUBLE_EQ(held.control.GetRatio(), expected) << deviation;
    if (deviation == 0) {
      EXPECT_TRUE(held.resampler.calls.empty());
    } else {
      ASSERT_FALSE(held.resampler.calls.empty()) << deviation;
      EXPECT_EQ(held.resampler.calls.back().ratio, expected);
      EXPECT_EQ(held.resampler.calls.back().slew, uint64_t{kRate});  // a second's glide
    }
  }
}

// With the estimator the fill term moves the pitch by at most 50 ppm around r_fix and by at most
// 5 ppm a second: a fill 20 ms over the target (which an estimator would read as a fast
// producer too) brings r_b up step by step and holds it at the bound.
TEST(StretchRatioControlTest, WithEstimatorTheFillTermIsBoundedAndMovesInSmallSteps) {
  ScopedCountingDebugLog log;
  StretchRatioSetup setup = ControlSetup(1.0, true);
  setup.RatioTrace = true;
  HeldFill held(setup);
  held.RunFor(960, 30);
  double last = 0;
  size_t traced = 0;
  for (const CountingDebugLog::Line& line : log.Log().Lines()) {
    double rFix = 0, rB = 0, ratio = 0;
    ASSERT_EQ(std::swscanf(line.text.c_str(), L"Buf: HandleRatio: r_fix=%lf, buf=%*lf(%*lf) ms, r_b=%lf, ratio=%lf", &rFix,
                           &rB, &ratio),
              3)
        << line.text;
    const double drainPpm = (rB - 1) * 1e6;
    EXPECT_LE(drainPpm, 50.0 + 1e-6);
    EXPECT_LE(drainPpm - last, 5.0 + 1e-6);
    EXPECT_NEAR(ratio, rFix * rB, 2e-9);
    last = drainPpm;
    ++traced;
  }
  EXPECT_EQ(traced, 30u);
  EXPECT_NEAR(last, 50.0, 1e-6);
}

// A second of audio is complete once a second's frames have gone through since the last one.
TEST(StretchRatioControlTest, AtMostOneChangeASecondOfAudio) {
  HeldFill held(ControlSetup());
  // A fill that swings widely on every transfer, in transfers of every size.
  uint64_t frames = 0;
  uint64_t seconds = 0;
  for (int i = 0; i < 3000; ++i) {
    const uint64_t transfer = 100 + (i * 37) % 900;
    const StretchRatioControl::Step step = held.Step((i * 7919) % 4000 - 720, transfer);
    frames += transfer;
    EXPECT_EQ(step.updated, frames >= kRate) << i;
    if (step.updated) frames = 0, ++seconds;
  }
  EXPECT_GT(held.resampler.calls.size(), 5u);
  EXPECT_LE(held.resampler.calls.size(), seconds);
}

TEST(StretchRatioControlTest, ReinitReturnsToTheInitialRatioAndForgetsTheFill) {
  HeldFill held(ControlSetup(1.001, true));
  held.RunFor(-480, 10);
  EXPECT_LT(held.control.GetRatio(), 1.001);
  held.control.Reinit(&held.resampler, 1536);
  EXPECT_EQ(held.control.GetRatio(), 1.001);
  ASSERT_FALSE(held.resampler.calls.empty());
  EXPECT_EQ(held.resampler.calls.back().ratio, 1.001);
  EXPECT_EQ(held.resampler.calls.back().slew, 1536u);
  EXPECT_EQ(held.control.GetFillLevelFilter().GetTotalFrames(), 0u);
  EXPECT_EQ(held.control.GetEstimator()->Ratio(), 1.001);
  held.control.SetRatio(std::numeric_limits<double>::quiet_NaN());
  held.control.Start();
  held.RunFor(0, 2);
  EXPECT_EQ(held.control.GetRatio(), 1.001);  // a NaN is always replaced
}

// Filling: pushes of 10 ms at 3 ms after each 10 ms pull, which takes nothing from the store.
// After half a second of pulls the control says how much to trim for the fill's mean to be at
// the target, and once trimmed it is, to within a frame; the silence a pull plays for want of
// frames counts as padding, and a trim takes it back.
TEST(StretchRatioControlTest, StartsWithTheMeanAtTheTargetAndCountsWhatTheBufferDid) {
  foundation::ManualClock clock;
  const foundation::ScopedClock scoped(clock);
  StretchRatioControl control;
  control.Init(ControlSetup());
  uint64_t level = 0;
  bool ready = control.OnFillingPull(level, kPeriod);
  EXPECT_FALSE(ready);  // nothing pushed yet: not watching
  while (!ready) {
    clock.AdvanceMs(3);
    level += kPeriod;
    control.OnTransfer(level);
    clock.AdvanceMs(7);
    ready = control.OnFillingPull(level, kPeriod);
  }
  EXPECT_EQ(level, 50 * kPeriod);
  const uint64_t trim = control.StartExcess();
  level -= trim;
  control.OnShift(level, -static_cast<int64_t>(trim));
  control.Start();
  EXPECT_EQ(control.Excess(), 0);
  for (int period = 0; period < 100; ++period) {
    clock.AdvanceMs(3);
    level += kPeriod;
    control.OnTransfer(level);
    clock.AdvanceMs(7);
    level -= kPeriod;
    control.OnTransfer(level);
    control.HandleRatio(kPeriod, nullptr);
  }
  EXPECT_EQ(control.GetFillLevelFilter().GetTotalFrames(), uint64_t{kRate});
  // The watch ended half way through a cycle: off by a few frames.
  EXPECT_NEAR(control.GetFillLevelFilter().MeanDeviation(), 0.0, 3.0);

  const int64_t excess = control.Excess();
  EXPECT_NEAR(double(excess), 0.0, 3.0);
  control.OnShift(0, 300);  // an underflow played 300 frames of silence
  EXPECT_EQ(control.Excess(), excess + 300);
  control.OnShift(100, -400);
  EXPECT_EQ(control.Excess(), excess - 100);
}

TEST(StretchRatioControlTest, TraceLineOnceASecond) {
  ScopedCountingDebugLog log;
  StretchRatioSetup setup = ControlSetup();
  setup.RatioTrace = true;
  HeldFill held(setup);
  StretchRatioControl::Step last;
  for (int i = 0; i < 1000; ++i) {
    const StretchRatioControl::Step step = held.Step(480);
    if (step.updated) last = step;
  }
  const std::vector<CountingDebugLog::Line> lines = log.Log().Lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.back().text, L"Buf: HandleRatio: r_fix=1.000000000, buf=10.00(10.00) ms, r_b=1.000166667, ratio=1.000166667");
  EXPECT_EQ(lines.back().level, 2);
  EXPECT_TRUE(last.traced);
  EXPECT_DOUBLE_EQ(last.levelMs, 10.0);

  log.Log().Clear();
  HeldFill quiet(ControlSetup());
  quiet.RunFor(480, 3);
  EXPECT_EQ(log.Log().Count(), 0u);
}

}  // namespace
