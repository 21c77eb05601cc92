// The soxr stretch buffer holding its level between two clocks over simulated minutes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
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
  bool estimator;
  uint32_t burstMs = 0;
};

std::shared_ptr<Media::SoxrStretchBuffer> MakeIngestDefault(const LevelCase& c) {
  Network::RtpStreamSetup record;
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2);
  record.RecvDelay = 15;
  record.RecvDelayMax = 30;
  record.SyncParams.ResamplerType = ::RtpIoResamplerType::Bez6;
  record.RealIoRatioEnabled = c.estimator;
  record.Name = L"rx";
  static metrics::Registry registry;
  std::shared_ptr<Media::SoxrStretchBuffer> buffer = Media::MakeSoxrStretchBuffer(registry, {}, L"rx", c.onPull);
  EXPECT_TRUE(buffer->Init(record).IsOk());
  return buffer;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class StretchLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(StretchLevel, HoldsTheTargetOverFifteenMinutes) {
  const LevelCase c = GetParam();
  auto buffer = MakeIngestDefault(c);
  stretch_harness::TwoClockConfig config;
  config.NetworkPpm = c.networkPpm;
  config.DevicePpm = c.devicePpm;
  config.Seconds = 15 * 60;
  config.BurstMs = c.burstMs;
  const std::vector<stretch_harness::SecondRow> rows = stretch_harness::Run(*buffer, config);
  ASSERT_GE(rows.size(), 899u);
  if (const char* folder = std::getenv("STRETCH_CSV_DIR")) {
    std::ofstream csv(std::string(folder) + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                      ".csv");
    stretch_harness::WriteCsv(csv, rows);
  }
  const stretch_harness::SecondRow& last = rows.back();
  const stretch_harness::SecondRow& fiveMinutes = rows[299];
  EXPECT_EQ(last.underflows, fiveMinutes.underflows);
  EXPECT_EQ(last.overflows, fiveMinutes.overflows);
  std::vector<double> fills;
  for (size_t i = rows.size() - 60; i < rows.size(); ++i) fills.push_back(rows[i].fillMs);
  const double medianFill = Median(fills);
  const double deltaPpm = c.networkPpm - c.devicePpm;
  if (c.estimator) {
    EXPECT_NEAR(medianFill, 15.0, 1.5);
    EXPECT_NEAR(last.ratio, last.rFix, 10e-6);
  } else {
    // Without the estimator the drain term alone carries the drift: it settles where
    // deviation / (rate × 60) equals the drift.
    EXPECT_NEAR(medianFill, 15.0 + deltaPpm * 1e-6 * 60 * 1000, 1.5);
  }
  std::printf("fill median %.2f ms, ratio %.9f, true %.9f, underflows %llu, overflows %llu\n", medianFill,
              last.ratio, last.rFix, static_cast<unsigned long long>(last.underflows),
              static_cast<unsigned long long>(last.overflows));
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, StretchLevel,
    testing::Values(LevelCase{false, 100, 0, true}, LevelCase{true, 100, 0, true}, LevelCase{true, 0, 100, true},
                    LevelCase{true, 0, 100, false}),
    [](const testing::TestParamInfo<LevelCase>& levelCase) {
      const LevelCase& c = levelCase.param;
      return std::string(c.onPull ? "OnPull" : "OnPush") + (c.networkPpm > c.devicePpm ? "_NetworkFast" : "_DeviceFast") +
             (c.estimator ? "_Estimator" : "_NoEstimator");
    });

}  // namespace
