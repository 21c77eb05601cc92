// The soxr stretch buffer between two clocks on the two-clock harness, at the ingest's defaults
// (48 kHz stereo, target 15 ms in 30 ms, 10 ms packets up to 5 ms late, 10 ms pulls), the
// network or the device 100 or 300 ppm fast, a 40 ms burst every ten minutes, or stalls of the
// machine. Set STRETCH_CSV_DIR to keep each run's CSV for scripts/plot-stretch.sh; the harness
// program runs the same cases for a simulated day (scripts/stall-table.sh those with stalls).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/metrics/registry.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"
#include "two_clock_harness.h"

namespace {

struct LevelCase {
  bool onPull;
  double networkPpm;
  double devicePpm;
  bool estimator = true;
  int32_t sizeMs = 30;
  int32_t targetMs = 15;
};

std::shared_ptr<Media::SoxrStretchBuffer> MakeBuffer(metrics::Registry& registry, const LevelCase& c) {
  Network::RtpStreamSetup record;
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2);
  record.RecvDelay = c.targetMs;
  record.RecvDelayMax = c.sizeMs;
  record.SyncParams.ResamplerType = ::RtpIoResamplerType::Bez6;
  record.RealIoRatioEnabled = c.estimator;
  record.Name = L"rx";
  std::shared_ptr<Media::SoxrStretchBuffer> buffer = Media::MakeSoxrStretchBuffer(registry, {}, L"rx", c.onPull);
  EXPECT_TRUE(buffer->Init(record).IsOk());
  return buffer;
}

std::string CaseName(const testing::TestParamInfo<LevelCase>& info) {
  const LevelCase& c = info.param;
  const double ppm = c.networkPpm != 0 ? c.networkPpm : c.devicePpm;
  return std::string(c.onPull ? "OnPull" : "OnPush") + (c.networkPpm != 0 ? "_Network" : "_Device") +
         std::to_string(int(std::abs(ppm))) + (ppm < 0 ? "PpmSlow" : "Ppm") + (c.estimator ? "" : "_NoEstimator");
}

stretch_harness::TwoClockConfig Config(const LevelCase& c, double seconds) {
  stretch_harness::TwoClockConfig config;
  config.NetworkPpm = c.networkPpm;
  config.DevicePpm = c.devicePpm;
  config.PacketMs = 10;
  config.JitterMs = 5;
  config.BurstMs = 40;
  config.BurstEverySeconds = 600;
  config.Seconds = seconds;
  return config;
}

void KeepCsv(const std::vector<stretch_harness::SecondRow>& rows) {
  if (const char* folder = std::getenv("STRETCH_CSV_DIR")) {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    std::ofstream csv(std::string(folder) + "/" + name + ".csv");
    stretch_harness::WriteCsv(csv, rows);
  }
}

// The figures a run at the default 15 ms target is held to, with their text, which is printed.
struct Judged {
  stretch_harness::Figures figures;
  std::string text;
};

Judged JudgeAndPrint(const std::vector<stretch_harness::SecondRow>& rows, const stretch_harness::TwoClockConfig& config) {
  Judged judged{stretch_harness::Judge(rows, config, 15), {}};
  std::ostringstream text;
  stretch_harness::WriteFigures(text, judged.figures);
  judged.text = text.str();
  std::printf("%s", judged.text.c_str());
  return judged;
}

class StretchLevel : public testing::TestWithParam<LevelCase> {};

// Over 25 simulated minutes (two bursts): no under- or overflow after the first 10 s but right
// after a burst, and then recovered within 2 s; the fill within 2 ms of the target after 60 s;
// the pitch (the ratio against the true ratio) within 20 ppm after 30 s; the ratio never more
// than 60 ppm past the true ratio, nor as far the wrong side of 1; and the measured rate is the
// true one.
TEST_P(StretchLevel, PlaysCleanFromTheStart) {
  const LevelCase c = GetParam();
  metrics::Registry registry;
  const std::shared_ptr<Media::SoxrStretchBuffer> buffer = MakeBuffer(registry, c);
  const stretch_harness::TwoClockConfig config = Config(c, 25 * 60);
  const std::vector<stretch_harness::SecondRow> rows = stretch_harness::Run(*buffer, config).rows;
  KeepCsv(rows);
  ASSERT_GE(rows.size(), 1499u);
  const auto [figures, text] = JudgeAndPrint(rows, config);
  EXPECT_EQ(figures.errorsOutsideBursts, 0u) << text;
  EXPECT_GT(figures.errorsInBursts, 0u) << text;  // a 40 ms burst cannot fit 15 ms in 30
  EXPECT_LE(figures.worstRecoverySeconds, 2.0) << text;
  EXPECT_LE(figures.worstFillErrorMs, 2.0) << text;
  EXPECT_LE(figures.worstPitchPpm, 20.0) << text;
  EXPECT_LE(figures.worstOvershootPpm, 60.0) << text;
  EXPECT_NEAR(buffer->GetMeasuredRatio(), rows.back().trueRatio, 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Clocks, StretchLevel,
                         testing::Values(LevelCase{false, 100, 0}, LevelCase{false, 0, 100}, LevelCase{false, 300, 0},
                                         LevelCase{false, 0, 300}, LevelCase{true, 100, 0}, LevelCase{true, 0, 100},
                                         LevelCase{true, 300, 0}, LevelCase{true, 0, 300}),
                         CaseName);

class StretchLevelStalls : public testing::TestWithParam<LevelCase> {};

// A network that stalls for 100 ms every second, as a loaded machine's does: every second has
// its underflow and its late frames. The time the network is late says nothing of the clocks,
// so the rate is still measured from the rest of each second: after a minute the ratio and the
// measured rate follow the true ratio, within 30 ppm and 20 ppm (the stalls bias the pull side's
// measurement by up to some 20 ppm). Were such seconds passed over, the ratio would stay by 1,
// some 150 ppm off, and the drift be lost as trims and gaps.
TEST_P(StretchLevelStalls, TheClocksAreMeasuredThroughAStallEverySecond) {
  const LevelCase c = GetParam();
  metrics::Registry registry;
  const std::shared_ptr<Media::SoxrStretchBuffer> buffer = MakeBuffer(registry, c);
  stretch_harness::TwoClockConfig config = Config(c, 300);
  config.BurstMs = 100;
  config.BurstEverySeconds = 1;
  const std::vector<stretch_harness::SecondRow> rows = stretch_harness::Run(*buffer, config).rows;
  KeepCsv(rows);
  ASSERT_GE(rows.size(), 299u);
  EXPECT_GT(rows.back().underflows, 250u);  // the stalls do play as gaps
  double worstPpm = 0;
  for (const stretch_harness::SecondRow& row : rows) {
    if (row.time > 60) worstPpm = std::max(worstPpm, std::abs(row.ratio / row.trueRatio - 1) * 1e6);
  }
  EXPECT_LE(worstPpm, 30.0);
  EXPECT_NEAR(buffer->GetMeasuredRatio(), rows.back().trueRatio, 20e-6);
  std::printf("worst pitch after 60 s %.2f ppm, measured ratio %.9f against %.9f\n", worstPpm,
              buffer->GetMeasuredRatio(), rows.back().trueRatio);
}

INSTANTIATE_TEST_SUITE_P(Clocks, StretchLevelStalls,
                         testing::Values(LevelCase{true, 100, 0}, LevelCase{true, -300, 0}, LevelCase{false, 100, 0},
                                         LevelCase{false, 0, 300}),
                         CaseName);

class StretchLevelHolds : public testing::TestWithParam<LevelCase> {};

// The consumer held 25 ms every 30 s, then pulling at once what fell due, as a device thread
// does when the machine takes its CPU away: the store runs over while the consumer is held, and
// what the overflow trimmed must not leave it short once the consumer has caught up. Over ten
// simulated minutes every error lies within a hold's recovery window, and outside those windows
// the fill stays within 2 ms of the target.
TEST_P(StretchLevelHolds, AHeldConsumerLeavesTheFillAtTheTarget) {
  const LevelCase c = GetParam();
  metrics::Registry registry;
  const std::shared_ptr<Media::SoxrStretchBuffer> buffer = MakeBuffer(registry, c);
  stretch_harness::TwoClockConfig config = Config(c, 600);
  config.BurstMs = 0;
  config.Stalls = {{stretch_harness::StallKind::ConsumerHold, 25}};
  config.StallEverySeconds = 30;
  const std::vector<stretch_harness::SecondRow> rows = stretch_harness::Run(*buffer, config).rows;
  KeepCsv(rows);
  const auto [figures, text] = JudgeAndPrint(rows, config);
  EXPECT_GT(figures.errorsInBursts, 0u) << text;  // 15 ms in 30 cannot hold 25 ms more
  EXPECT_EQ(figures.errorsOutsideBursts, 0u) << text;
  EXPECT_LE(figures.worstRecoverySeconds, 2.0) << text;
  EXPECT_LE(figures.worstFillErrorMs, 2.0) << text;
}

INSTANTIATE_TEST_SUITE_P(Clocks, StretchLevelHolds,
                         testing::Values(LevelCase{true, 100, 0}, LevelCase{true, -300, 0}, LevelCase{false, 100, 0},
                                         LevelCase{false, 0, 300}),
                         CaseName);

// Bursts come every whole number of the producer's packets, here every 10.005 s on a clock 300
// ppm slow, some 5 ms off the interval each time: over 300 bursts the judge still puts each
// burst's errors in its own window, none outside.
TEST(StretchLevelJudge, BurstsAreJudgedWhereTheyCome) {
  const LevelCase c{true, -300, 0};
  metrics::Registry registry;
  const std::shared_ptr<Media::SoxrStretchBuffer> buffer = MakeBuffer(registry, c);
  stretch_harness::TwoClockConfig config = Config(c, 3010);
  config.BurstEverySeconds = 10.005;
  const std::vector<stretch_harness::SecondRow> rows = stretch_harness::Run(*buffer, config).rows;
  const auto [figures, text] = JudgeAndPrint(rows, config);
  EXPECT_GT(figures.errorsInBursts, 250u) << text;
  EXPECT_EQ(figures.errorsOutsideBursts, 0u) << text;
}

class StretchStall : public testing::TestWithParam<LevelCase> {};

// The machine stalls every three minutes, each kind of stall once for 300 ms, 1 s and 5 s: the
// consumer held (it catches up when at most 20 periods late, and restarts its clock beyond),
// the device clock restarted, the whole process stopped (the packets that came meanwhile arrive
// at once at the resume, as many as the socket's queue holds). After each the buffer recovers:
// no under- or overflow from 2 s after its end, the estimated ratio within 60 ppm of the true one
// 10 s after its end and at no time from 60 s into the run, the fill within 2 ms of the target
// 30 s after its end.
TEST_P(StretchStall, RecoversFromEveryStall) {
  using stretch_harness::StallKind;
  const LevelCase c = GetParam();
  metrics::Registry registry;
  const std::shared_ptr<Media::SoxrStretchBuffer> buffer = MakeBuffer(registry, c);
  stretch_harness::TwoClockConfig config = Config(c, 30 * 60);
  config.BurstMs = 0;
  config.Stalls = {{StallKind::ConsumerHold, 300}, {StallKind::ClockRestart, 1000}, {StallKind::ProcessStop, 5000},
                   {StallKind::ClockRestart, 300},  {StallKind::ProcessStop, 1000},  {StallKind::ConsumerHold, 5000},
                   {StallKind::ProcessStop, 300},   {StallKind::ConsumerHold, 1000}, {StallKind::ClockRestart, 5000}};
  config.StallEverySeconds = 180;
  const stretch_harness::RunRecord run = stretch_harness::Run(*buffer, config);
  KeepCsv(run.rows);
  const stretch_harness::StallRunFigures figures = stretch_harness::JudgeStalls(run, config, c.targetMs);
  std::ostringstream text;
  stretch_harness::WriteStallFigures(text, figures);
  std::printf("%s", text.str().c_str());
  ASSERT_EQ(figures.stalls.size(), 9u);
  EXPECT_EQ(figures.lateErrors, 0u) << text.str();
  EXPECT_LE(figures.worstEstimateAfterStallPpm, 60.0) << text.str();
  EXPECT_LE(figures.worstEstimateErrorPpm, 60.0) << text.str();
  EXPECT_LE(figures.worstFillAfterStallMs, 2.0) << text.str();
}

INSTANTIATE_TEST_SUITE_P(Clocks, StretchStall,
                         testing::Values(LevelCase{true, -300, 0}, LevelCase{true, 100, 0}, LevelCase{false, -300, 0},
                                         LevelCase{false, 100, 0}),
                         CaseName);

class StretchLevelAlone : public testing::TestWithParam<LevelCase> {};

// Without the estimator (the clocks are meant to be locked) the fill term alone carries a drift:
// the fill stands off the target by what drains it over a minute, Δppm × 60 s (6 ms at 100 ppm),
// so these runs take a 36 ms store, and with the device fast a 20 ms target, for the offset, a
// packet and a pull in flight and the jitter; and no under- or overflow once settled.
TEST_P(StretchLevelAlone, FillTermAloneHoldsTheOffsetThatCarriesTheDrift) {
  const LevelCase c = GetParam();
  metrics::Registry registry;
  const std::shared_ptr<Media::SoxrStretchBuffer> buffer = MakeBuffer(registry, c);
  stretch_harness::TwoClockConfig config = Config(c, 15 * 60);
  config.BurstMs = 0;
  const std::vector<stretch_harness::SecondRow> rows = stretch_harness::Run(*buffer, config).rows;
  KeepCsv(rows);
  ASSERT_GE(rows.size(), 899u);
  EXPECT_EQ(rows.back().underflows + rows.back().overflows, rows[299].underflows + rows[299].overflows);
  std::vector<double> fills;
  for (size_t i = rows.size() - 60; i < rows.size(); ++i) fills.push_back(rows[i].fillMs);
  std::sort(fills.begin(), fills.end());
  const double driftMs = (c.networkPpm - c.devicePpm) * 1e-6 * 60 * 1000;
  EXPECT_NEAR(fills[30], c.targetMs + driftMs, 1.0);
  EXPECT_NEAR(rows.back().ratio, rows.back().trueRatio, 2e-6);
  std::printf("median fill over the last minute %.2f ms (target %d, drift %+.2f ms), ratio %.9f against %.9f\n",
              fills[30], c.targetMs, driftMs, rows.back().ratio, rows.back().trueRatio);
}

INSTANTIATE_TEST_SUITE_P(Clocks, StretchLevelAlone,
                         testing::Values(LevelCase{false, 100, 0, false, 36}, LevelCase{false, 0, 100, false, 36, 20},
                                         LevelCase{true, 100, 0, false, 36}, LevelCase{true, 0, 100, false, 36, 20}),
                         CaseName);

}  // namespace
