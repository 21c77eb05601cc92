// A 1 kHz tone through the soxr stretch buffer between two clocks 100 ppm apart, fitted in every
// 10 ms at the pitch it has at the consumer's rate: from 10 s on no gap, no click and no pitch
// far off (40 dB), from 30 s on, with the pitch within some ppm, clean to 60 dB.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "foundation/metrics/registry.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"
#include "support/sine_fit.h"
#include "two_clock_harness.h"

namespace {

using rtp_graph_test::SineSnrDb;

struct ToneCase {
  bool onPull;
  ::RtpIoResamplerType type;
};

class StretchTone : public testing::TestWithParam<ToneCase> {};

TEST_P(StretchTone, ToneKeepsSixtyDecibelsAfterSettling) {
  const ToneCase c = GetParam();
  metrics::Registry registry;
  Network::RtpStreamSetup record;
  record.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2);
  record.RecvDelay = 15;
  record.RecvDelayMax = 30;
  record.SyncParams.ResamplerType = c.type;
  record.RealIoRatioEnabled = true;
  record.ResampleOnPull = c.onPull ? 1 : 0;
  record.Name = L"rx";
  const std::shared_ptr<Media::ISyncStretchBuffer> buffer = Media::CreateSoxrStretchBuffer(registry, record);
  ASSERT_NE(buffer, nullptr);

  stretch_harness::TwoClockConfig config;
  config.NetworkPpm = 100;
  config.BurstMs = 0;
  config.Seconds = 120;
  // Short windows: the ratio control moves the ratio by small steps once a second, and a window
  // that holds one is no longer one steady tone; over 10 ms such a step stays 60 dB down.
  constexpr uint64_t kWindow = 480;
  constexpr uint64_t kFirst = 10 * 48000;
  constexpr uint64_t kSettled = 30 * 48000;
  const double omega = 2 * std::numbers::pi * config.ToneHz / config.Rate * (1 + config.NetworkPpm * 1e-6);
  std::vector<double> window;
  std::vector<double> snr;
  double worstEarly = 1000;
  uint64_t windowStart = 0;
  const std::vector<stretch_harness::SecondRow> rows =
      stretch_harness::Run(*buffer, config, [&](const float* frames, uint64_t count, uint64_t first) {
        if (first < kFirst) return;
        for (uint64_t i = 0; i < count; ++i) {
          if (window.empty()) windowStart = first + i;
          window.push_back(frames[i]);  // channel 0
          if (window.size() == kWindow) {
            const double db = SineSnrDb(window, omega);
            if (windowStart < kSettled) {
              worstEarly = std::min(worstEarly, db);
            } else {
              snr.push_back(db);
            }
            window.clear();
          }
        }
      }).rows;
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().underflows, rows[9].underflows);
  EXPECT_EQ(rows.back().overflows, rows[9].overflows);
  ASSERT_GT(snr.size(), 1000u);
  const double worst = *std::min_element(snr.begin(), snr.end());
  std::sort(snr.begin(), snr.end());
  std::printf("SNR in windows of 10 ms: worst %.1f dB from 10 s, from 30 s worst %.1f dB and median %.1f dB\n",
              worstEarly, worst, snr[snr.size() / 2]);
  EXPECT_GE(worstEarly, 40.0);
  EXPECT_GE(worst, 60.0);
}

INSTANTIATE_TEST_SUITE_P(Engines, StretchTone,
                         testing::Values(ToneCase{true, ::RtpIoResamplerType::Bez6},
                                         ToneCase{false, ::RtpIoResamplerType::Bez6},
                                         ToneCase{true, ::RtpIoResamplerType::Soxr},
                                         ToneCase{false, ::RtpIoResamplerType::Soxr}),
                         [](const testing::TestParamInfo<ToneCase>& tone) {
                           return std::string(tone.param.onPull ? "OnPull" : "OnPush") +
                                  (tone.param.type == ::RtpIoResamplerType::Soxr ? "_Soxr" : "_Bez6");
                         });

}  // namespace
