// The soxr stretch buffer holding its level between two clocks over fifteen simulated minutes at
// the ingest's defaults (48 kHz stereo, target 15 ms, size 30 ms, 5 ms packets with up to 3 ms of
// jitter, 10 ms pulls, clocks 100 ppm apart). Set STRETCH_CSV_DIR to keep each run's CSV for
// scripts/plot-stretch.sh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/metrics/registry.h"
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"
#include "two_clock_harness.h"

namespace {

constexpr uint32_t kPacketMs = 5;

struct LevelCase {
  bool onPull;
  double networkPpm;
  double devicePpm;
  bool estimator;
  uint32_t burstMs = 0;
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string CaseName(const testing::TestParamInfo<LevelCase>& info) {
  const LevelCase& c = info.param;
  return std::string(c.onPull ? "OnPull" : "OnPush") + (c.networkPpm > c.devicePpm ? "_NetworkFast" : "_DeviceFast") +
         (c.estimator ? "_Estimator" : "_NoEstimator") + (c.burstMs != 0 ? "_Burst" : "") + "_Size" +
         std::to_string(c.sizeMs) + (c.targetMs != 15 ? "_Target" + std::to_string(c.targetMs) : "");
}

struct LevelRun {
  std::vector<stretch_harness::SecondRow> rows;
  uint64_t periods = 0;  // pulled in the last ten minutes
  uint64_t silent = 0;   // of them, those that carried no audio
};

LevelRun RunFifteenMinutes(const LevelCase& c) {
  metrics::Registry registry;
  auto buffer = MakeBuffer(registry, c);
  stretch_harness::TwoClockConfig config;
  config.NetworkPpm = c.networkPpm;
  config.DevicePpm = c.devicePpm;
  config.PacketMs = kPacketMs;
  config.BurstMs = c.burstMs;
  config.Seconds = 15 * 60;
  LevelRun run;
  const uint64_t fiveMinutes = uint64_t{5} * 60 * config.Rate;
  run.rows = stretch_harness::Run(*buffer, config, [&](const float* frames, uint64_t count, uint64_t first) {
    if (first < fiveMinutes) return;
    ++run.periods;
    if (std::all_of(frames, frames + count, [](float sample) { return sample == 0.0f; })) ++run.silent;
  });
  if (const char* folder = std::getenv("STRETCH_CSV_DIR")) {
    std::ofstream csv(std::string(folder) + "/" +
                      testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv");
    stretch_harness::WriteCsv(csv, run.rows);
  }
  return run;
}

class StretchLevel : public testing::TestWithParam<LevelCase> {};

// No under- or overflow in the last ten minutes; the median fill of the last minute at the
// target (with the estimator) or at the offset the drain term needs to carry the drift alone,
// Δppm × rate × 60 frames (without it); the ratio over the last minute at the true clock ratio.
// The ratio control moves the ratio by steps of 1 ms / 60 s ≈ 16.7 ppm or more whenever the fill
// leaves its ±1 ms dead band, so the ratio is judged by its mean over the minute.
TEST_P(StretchLevel, HoldsTheLevelOverFifteenMinutes) {
  const LevelCase c = GetParam();
  const LevelRun run = RunFifteenMinutes(c);
  const std::vector<stretch_harness::SecondRow>& rows = run.rows;
  ASSERT_GE(rows.size(), 899u);
  const stretch_harness::SecondRow& last = rows.back();
  const stretch_harness::SecondRow& fiveMinutes = rows[299];
  EXPECT_EQ(last.underflows, fiveMinutes.underflows);
  EXPECT_EQ(last.overflows, fiveMinutes.overflows);
  std::vector<double> fills;
  double ratioError = 0;
  for (size_t i = rows.size() - 60; i < rows.size(); ++i) {
    fills.push_back(rows[i].fillMs);
    ratioError += (rows[i].ratio - rows[i].rFix) / 60;
  }
  const double medianFill = Median(fills);
  const double driftMs = c.estimator ? 0.0 : (c.networkPpm - c.devicePpm) * 1e-6 * 60 * 1000;
  EXPECT_NEAR(medianFill, c.targetMs + driftMs, 1.5);
  EXPECT_NEAR(ratioError, 0.0, 10e-6);
  std::printf("fill median %.2f ms, ratio %.9f (minute mean %+.2f ppm from the true %.9f), underflows %llu, "
              "overflows %llu\n",
              medianFill, last.ratio, ratioError * 1e6, last.rFix, static_cast<unsigned long long>(last.underflows),
              static_cast<unsigned long long>(last.overflows));
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, StretchLevel,
    testing::Values(LevelCase{false, 100, 0, true}, LevelCase{false, 0, 100, true}, LevelCase{true, 100, 0, true},
                    LevelCase{true, 0, 100, true},
                    // With the device fast and no estimator the fill stands 6 ms below the target:
                    // the OnPush variant's store, which also takes the jittered packets, needs a
                    // target of 20 ms for 14 ms to outlast a 10 ms pull and 3 ms of jitter.
                    LevelCase{false, 0, 100, false, 0, 30, 20}, LevelCase{true, 0, 100, false},
                    // With the network fast and no estimator the fill must stand 6 ms above the
                    // target, and the store then also holds a pull period in flight: 15 + 6 + 10 ms
                    // do not fit 30 ms (it overflows every minute or so), 36 ms hold them.
                    LevelCase{false, 100, 0, false, 0, 36}, LevelCase{true, 100, 0, false, 0, 36}),
    CaseName);

class StretchBurst : public testing::TestWithParam<LevelCase> {};

// A burst holds 40 ms of packets back and delivers them at once: the consumer runs dry after the
// 15 ms target and the 40 ms that then arrive do not fit a 30 ms store, so every burst costs a
// resynchronisation, and the estimator starts again after it. What must hold: the buffer comes
// back each time and plays on; almost all periods of the last ten minutes carry audio.
TEST_P(StretchBurst, PlaysOnThroughABurstEachMinute) {
  const LevelCase c = GetParam();
  const LevelRun run = RunFifteenMinutes(c);
  ASSERT_GT(run.periods, 50000u);
  const double silentShare = double(run.silent) / double(run.periods);
  std::printf("silent periods %llu of %llu (%.2f %%), underflows %llu, overflows %llu\n",
              static_cast<unsigned long long>(run.silent), static_cast<unsigned long long>(run.periods),
              silentShare * 100, static_cast<unsigned long long>(run.rows.back().underflows),
              static_cast<unsigned long long>(run.rows.back().overflows));
  EXPECT_LT(silentShare, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Clocks, StretchBurst,
                         testing::Values(LevelCase{false, 100, 0, true, 40}, LevelCase{false, 0, 100, true, 40},
                                         LevelCase{true, 100, 0, true, 40}, LevelCase{true, 0, 100, true, 40}),
                         CaseName);

// The ingest's 10 ms packets with jitter and a 40 ms burst each minute run the 15/30 ms buffer
// over and dry many times before its estimate is trusted. Neither clock stops for that, so what
// the estimator measures over those four minutes is still the true ratio, to within the few
// packets its window is uncertain by (a pause around each reinitialisation once took it 600 ppm
// below, and the buffer then overflowed thousands of times).
TEST(StretchEstimator, MeasuresTheTrueRatioThroughOverAndUnderflows) {
  for (const bool onPull : {false, true}) {
    SCOPED_TRACE(onPull ? "OnPull" : "OnPush");
    metrics::Registry registry;
    const std::shared_ptr<Media::SoxrStretchBuffer> buffer = MakeBuffer(registry, LevelCase{onPull, 100, 0, true});
    stretch_harness::TwoClockConfig config;
    config.Channels = 2;
    config.NetworkPpm = 100;
    config.PacketMs = 10;
    config.BurstMs = 40;
    config.Seconds = 240;
    const std::vector<stretch_harness::SecondRow> rows = stretch_harness::Run(*buffer, config);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.back().underflows + rows.back().overflows, 10u);
    EXPECT_NEAR(buffer->GetMeasuredRatio(), 1.0001, 80e-6);
  }
}

}  // namespace
