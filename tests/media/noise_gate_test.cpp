#include "media/dsp/noise_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "media/dsp/db_to_linear.h"

namespace dsp {
namespace {

NoiseGateParams GateParams(double thresholdDb, double holdMs, uint32_t rate = 48000) {
  NoiseGateParams params;
  params.SampleRate = rate;
  params.ThresholdDb = thresholdDb;
  params.HoldMs = holdMs;
  params.AttackMs = 0.016927;
  params.ReleaseMs = 28.912;
  return params;
}

TEST(NoiseGateTest, SetupRange) {
  struct Case {
    NoiseGateParams params;
    bool accepted;
  };
  NoiseGateParams base = GateParams(-50, 10);
  auto with = [&](auto change) {
    NoiseGateParams p = base;
    change(p);
    return p;
  };
  for (const Case& c : std::vector<Case>{
           {base, true},
           {with([](NoiseGateParams& p) { p.ThresholdDb = -6; }), true},
           {with([](NoiseGateParams& p) { p.ThresholdDb = -130; }), true},
           {with([](NoiseGateParams& p) { p.ThresholdDb = -5; }), false},
           {with([](NoiseGateParams& p) { p.ThresholdDb = -131; }), false},
           {with([](NoiseGateParams& p) { p.ThresholdDb = std::nan(""); }), false},
           {with([](NoiseGateParams& p) { p.AttackMs = 0; }), false},
           {with([](NoiseGateParams& p) { p.ReleaseMs = 0; }), false},
           {with([](NoiseGateParams& p) { p.HoldMs = -1; }), false},
           {with([](NoiseGateParams& p) { p.HoldMs = 0; }), true},
           {with([](NoiseGateParams& p) { p.SampleRate = 0; }), false},
       }) {
    NoiseGate gate;
    EXPECT_EQ(gate.Setup(c.params), c.accepted)
        << c.params.ThresholdDb << " dB, hold " << c.params.HoldMs << ", attack " << c.params.AttackMs
        << ", release " << c.params.ReleaseMs << ", rate " << c.params.SampleRate;
    if (!c.accepted) {
      EXPECT_EQ(gate.GetHoldSamples(), 48000u);  // the construction values stay
    }
  }

  NoiseGate gate;
  ASSERT_TRUE(gate.Setup(GateParams(-50, 10)));
  EXPECT_EQ(gate.GetHoldSamples(), 480u);
  EXPECT_DOUBLE_EQ(gate.GetThreshold(), DbToLinear(-50.0));
  ASSERT_TRUE(gate.Setup(GateParams(-50, 0)));
  EXPECT_EQ(gate.GetHoldSamples(), 1u);
  ASSERT_TRUE(gate.Setup(GateParams(-50, 1e12)));
  EXPECT_EQ(gate.GetHoldSamples(), 4294967295u);
  EXPECT_FLOAT_EQ(DbToLinear(-20.0f), 0.1f);
}

// With attack and release far below a sample the envelope is the high-passed input itself, so a
// unit impulse is the only update above the threshold.
TEST(NoiseGateTest, HoldCountsQuietUpdatesSinceOpening) {
  NoiseGate gate;
  NoiseGateParams params = GateParams(-6, 10);
  params.AttackMs = 1e-6;
  params.ReleaseMs = 1e-6;
  ASSERT_TRUE(gate.Setup(params));

  std::vector<bool> open;
  for (int i = 0; i < 600; ++i) open.push_back(gate.Process(i == 0 ? 1.0 : 0.0));
  for (int i = 0; i < 480; ++i) ASSERT_TRUE(open[i]) << i;
  for (int i = 480; i < 600; ++i) ASSERT_FALSE(open[i]) << i;

  // A loud update while open neither reloads nor counts.
  gate.Reset();
  open.clear();
  for (int i = 0; i < 600; ++i) open.push_back(gate.Process(i == 0 || i == 100 ? 1.0 : 0.0));
  EXPECT_TRUE(open[480]);
  EXPECT_FALSE(open[481]);

  // A hold of 0 ms closes at the first quiet update.
  params.HoldMs = 0;
  ASSERT_TRUE(gate.Setup(params));
  gate.Reset();
  EXPECT_TRUE(gate.Process(1.0));
  EXPECT_FALSE(gate.Process(0.0));
}

TEST(NoiseGateTest, DirectCurrentDoesNotHoldTheGateOpen) {
  NoiseGate gate;
  ASSERT_TRUE(gate.Setup(GateParams(-50, 10)));
  gate.Reset();
  EXPECT_TRUE(gate.Process(0.5));  // the step itself passes the high-pass
  bool open = true;
  for (int i = 0; i < 48000; ++i) open = gate.Process(0.5);
  EXPECT_FALSE(open);
  EXPECT_FALSE(gate.IsOpen());
}

TEST(NoiseGateTest, FullScaleToneOpensAtOnceAndStaysOpen) {
  NoiseGate gate;
  ASSERT_TRUE(gate.Setup(GateParams(-50, 10)));
  gate.Reset();
  int firstOpen = -1;
  int closedAfterOpening = 0;
  for (int i = 0; i < 48000; ++i) {
    const bool open = gate.Process(std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
    if (open && firstOpen < 0) firstOpen = i;
    if (!open && firstOpen >= 0) ++closedAfterOpening;
  }
  // Sample 0 of the sine is 0; sample 1 already opens the gate.
  EXPECT_EQ(firstOpen, 1);
  EXPECT_EQ(closedAfterOpening, 0);

  // After Reset the envelope starts from zero: silence keeps it closed.
  gate.Reset();
  EXPECT_FALSE(gate.IsOpen());
  EXPECT_FALSE(gate.Process(0.0));
}

}  // namespace
}  // namespace dsp
