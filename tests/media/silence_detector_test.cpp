/*
 * Feeds the silence detector levels on either side of its two thresholds and checks both the state
 * it holds and the reports it sends. The fixture's detectors append their reports to one shared
 * list, so a test clears that list after its set-up updates and then counts what the next step
 * adds. Two tests do without the fixture: one for a detector with no callback, one for the peak
 * level function.
 */
#include "media/dsp/silence_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "media/dsp/peak_level.h"

namespace media {
namespace {

constexpr float kSignal = 0.5f;
constexpr float kBetween = 0.0031623f;  // -50 dB, between the off (-52) and on (-45) levels
constexpr float kAboveOn = 0.01f;       // -40 dB

class SilenceDetectorTest : public testing::Test {
 protected:
  SilenceDetector Make(uint32_t lowUpdates = 3000) {
    SilenceDetectorSettings settings;
    settings.Name = L"Meter.Channel_0";
    settings.LowUpdateCount = lowUpdates;
    // The callback writes into the fixture, so a detector made here must not outlive it.
    settings.StateCallback = [this](const std::wstring& name, bool silent) { reports.emplace_back(name, silent); };
    return SilenceDetector(settings);
  }
  std::vector<std::pair<std::wstring, bool>> reports;
};

TEST_F(SilenceDetectorTest, FirstUpdateReportsOnce) {
  SilenceDetector detector = Make();
  detector.Update(0.0f);
  detector.Update(0.0f);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::make_pair(std::wstring(L"Meter.Channel_0"), true));

  SilenceDetector sounding = Make();
  sounding.Update(kSignal);
  EXPECT_EQ(reports.back().second, false);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SilenceDetectorTest, SilenceAfterTheLowUpdateCount) {
  SilenceDetector detector = Make();
  detector.Update(kSignal);
  reports.clear();
  // One quiet update short of the 3000 set in Make, so the state changes on the very next one.
  for (int i = 0; i < 2999; ++i) detector.Update(0.0f);
  EXPECT_FALSE(detector.IsSilent());
  EXPECT_TRUE(reports.empty());
  detector.Update(0.0f);
  EXPECT_TRUE(detector.IsSilent());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].second);

  // A level between the thresholds restarts the count of a sounding channel.
  detector.Update(kAboveOn);
  // Had kBetween not restarted the count, it would be quiet update 3000 and the channel would turn
  // silent.
  for (int i = 0; i < 2999; ++i) detector.Update(0.0f);
  detector.Update(kBetween);
  detector.Update(0.0f);
  EXPECT_FALSE(detector.IsSilent());
  // The peak is still that of the first update: neither the silence nor the later, lower 0.01
  // replaces it.
  EXPECT_FLOAT_EQ(detector.GetPeak(), kSignal);
}

TEST_F(SilenceDetectorTest, HysteresisBetweenTheLevels) {
  SilenceDetector detector = Make();
  detector.Update(0.0f);
  reports.clear();
  detector.Update(kBetween);
  EXPECT_TRUE(detector.IsSilent());
  EXPECT_TRUE(reports.empty());
  detector.Update(kAboveOn);
  EXPECT_FALSE(detector.IsSilent());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].second);
}

TEST_F(SilenceDetectorTest, CountZeroEntersSilenceAtOnce) {
  SilenceDetector detector = Make(0);
  detector.Update(kSignal);
  // Half of kBetween is about -56 dB, under the off level.
  detector.Update(kBetween * 0.5f);
  EXPECT_TRUE(detector.IsSilent());
  // One report for the first, sounding update and one for the silence.
  EXPECT_EQ(reports.size(), 2u);
}

TEST(SilenceDetectorWithoutCallback, StatesStillChange) {
  SilenceDetector detector(SilenceDetectorSettings{});
  EXPECT_FALSE(detector.IsReported());
  detector.Update(kSignal);
  EXPECT_TRUE(detector.IsReported());
  EXPECT_FALSE(detector.IsSilent());
}

TEST(PeakLevelTest, LargestMagnitudeTimesScale) {
  const float samples[] = {0.5f, -0.75f, 0.25f};
  EXPECT_FLOAT_EQ(dsp::GetPeakLevel(samples, 3, 2.0f), 1.5f);
  EXPECT_EQ(dsp::GetPeakLevel(samples, 0, 2.0f), 0.0f);
  EXPECT_EQ(dsp::GetPeakLevel(nullptr, 0, 1.0f), 0.0f);
}

}  // namespace
}  // namespace media
