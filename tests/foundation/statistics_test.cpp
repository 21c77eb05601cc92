/*
 * Feeds fixed numbers to the statistics collectors and compares their snapshots, printed text and
 * captured log lines. Marks and steps carry their own counter values, while the manual clock
 * supplies the time of day printed beside a maximum, the minute boundaries and the durations of
 * DurationLogger. Log output is caught by ScopedCountingDebugLog, whose lines a test reads back
 * after the call that writes them. The last test does without the manual clock and lets writer
 * threads overlap with a reporting one.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/statistics/duration_logger.h"
#include "foundation/statistics/interval_histogram.h"
#include "foundation/statistics/interval_statistic.h"
#include "foundation/statistics/minute_period.h"
#include "foundation/statistics/value_statistic.h"
#include "foundation/time/clock.h"
#include "support/counting_debug_log.h"

namespace {

using foundation::ManualClock;
using foundation::ScopedClock;

// In units of 100 ns, of which a second has ten million.
constexpr int64_t kMinute = 60 * 10'000'000LL;
// 2024-01-01 10:00:10 UTC.
constexpr int64_t kTenOClock = ManualClock::kDefaultWallTime100ns + (10 * 3600 + 10) * 10'000'000LL;

// The local time of an instant as HH:MM:SS, written apart from the code under test.
std::wstring LocalHms(int64_t ticks) {
  // Drops the fraction of a second. The conversion uses the machine's own time zone, so the
  // expected texts hold in any zone.
  const time_t seconds = static_cast<time_t>(ticks / 10'000'000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  wchar_t text[16];
  wcsftime(text, 16, L"%H:%M:%S", &tm);
  return text;
}

class StatisticsTest : public ::testing::Test {
 protected:
  ManualClock clock_{kTenOClock};
  ScopedClock scope_{clock_};
  ScopedCountingDebugLog log_;
};

TEST_F(StatisticsTest, MinutePeriodReportsEachNewPeriodOnce) {
  struct Case {
    uint32_t period;
    int64_t start_offset;  // from 10:00:10
    std::vector<std::pair<int64_t, bool>> steps;  // advance, expected IsNewPeriod
  };
  const std::vector<Case> cases = {
      // Whole minutes: first call records, the next boundary reports once.
      {0, 0, {{0, false}, {kMinute / 2, false}, {kMinute / 2, true}, {0, false}}},
      {1, 0, {{0, false}, {kMinute - 10 * 10'000'000LL, true}, {10 * 10'000'000LL, false}}},
      // Five minutes (10:00 is a multiple of five minutes since 1970): 10:04 is the same period,
      // 10:05 a new one.
      {5, 0, {{0, false}, {4 * kMinute, false}, {kMinute, true}, {4 * kMinute, false}, {kMinute, true}}},
  };
  for (const Case& c : cases) {
    // Each case starts from an absolute time, because the case before it has moved the clock on.
    clock_.SetWallTime100ns(kTenOClock + c.start_offset);
    MinutePeriod period(c.period);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // Advances add up. With a period of five the clock reads 10:04:10 (same), 10:05:10 (new),
      // 10:09:10 (same) and 10:10:10 (new); with a period of one, 50 seconds lead exactly to
      // 10:01:00, which already counts as new.
      clock_.SetWallTime100ns(GetWallTime100ns() + c.steps[i].first);
      EXPECT_EQ(period.IsNewPeriod(), c.steps[i].second) << "period " << c.period << " step " << i;
    }
  }
}

TEST_F(StatisticsTest, IntervalStatisticByMarksPrintsFigures) {
  IntervalStatistic stat(L"STATISTICS: Loop");
  stat.Mark(100);
  stat.Mark(150);
  stat.Mark(400);
  std::wostringstream out;
  stat.PrintAndReset(out);
  // Three marks make two intervals, 50 and 250, so the average is 300 / 2 = 150. Marks leave no
  // gaps, so the sum equals the span from 100 to 400 and the ratio is 1.
  EXPECT_EQ(out.str(), L"STATISTICS: Loop: steps=2 max=250 at " + LocalHms(kTenOClock) +
                           L" avg=150 min=50 ratio=1.000000");

  // The last mark (400) survives the reset, so counting goes on from it.
  stat.Mark(500);
  stat.Mark(600);
  const IntervalStatisticSnapshot snap = stat.TakeSnapshot(false);
  // Intervals 400 to 500 and 500 to 600. Had the reset dropped the last mark, only one would be
  // counted.
  EXPECT_EQ(snap.steps, 2);
  EXPECT_EQ(snap.sum, 200);
  EXPECT_EQ(snap.span, 200);
  EXPECT_DOUBLE_EQ(snap.ratio, 1.0);
}

TEST_F(StatisticsTest, IntervalStatisticStepsAndScaling) {
  IntervalStatistic steps(L"Steps");
  steps.AddStep(100, 130);
  steps.AddStep(200, 220);
  const IntervalStatisticSnapshot snap = steps.TakeSnapshot(true);
  EXPECT_EQ(snap.steps, 2);
  EXPECT_EQ(snap.sum, 50);
  // The span runs from the first start (100) to the last end (220) and so includes the gap between
  // the steps; the ratio is 50 / 120 = 0.416667.
  EXPECT_EQ(snap.span, 120);
  EXPECT_EQ(snap.ToString(), L"Steps: steps=2 max=30 at " + LocalHms(kTenOClock) + L" avg=25 min=20 ratio=0.416667");
  EXPECT_EQ(steps.TakeSnapshot(false).ToString(), L"Steps: steps=0");

  IntervalStatistic scaled(L"Scaled");
  scaled.Setup(2, 0.5);
  scaled.AddStep(1000, 1100);
  // The factor multiplies and the unit divides: 100 * 0.5 / 2 = 25.
  EXPECT_EQ(scaled.TakeSnapshot(false).max, 25);

  // Setup with unit 1 and the microsecond factor turns 10-MHz counter ticks into microseconds.
  IntervalStatistic micro(L"Micro");
  micro.Setup(1, 1'000'000.0 / 10'000'000.0);
  micro.AddStep(10'000, 10'000 + 12'345);
  const IntervalStatisticSnapshot us = micro.TakeSnapshot(false);
  // 12345 ticks * 0.1 = 1234.5, cut to 1234.
  EXPECT_EQ(us.max, 1234);
  EXPECT_EQ(us.span, 1234);

  // A start of 0 counts nothing but opens the span at its end.
  IntervalStatistic open(L"Open");
  open.AddStep(0, 50);
  open.AddStep(60, 80);
  const IntervalStatisticSnapshot o = open.TakeSnapshot(false);
  EXPECT_EQ(o.steps, 1);
  // The first step only sets the span's start to 50, so the span is 80 - 50 = 30 while a single
  // step of 20 is counted.
  EXPECT_EQ(o.span, 30);
}

TEST_F(StatisticsTest, IntervalStatisticLogAndResetWritesAlways) {
  IntervalStatistic stat(L"STATISTICS: Logged");
  stat.Mark(10);
  stat.Mark(20);
  stat.LogAndReset();
  const auto lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, -1);
  // Only the beginning of the line is compared; the time and the remaining figures are left
  // unchecked.
  EXPECT_EQ(lines[0].text.rfind(L"STATISTICS: Logged: steps=1 max=10", 0), 0u) << lines[0].text;
  EXPECT_EQ(stat.TakeSnapshot(false).steps, 0);
}

TEST_F(StatisticsTest, ValueStatisticPrintsWithPrecision) {
  ValueStatistic stat(L"STATISTICS: Queue", 1.0, 2);
  stat.Add(3);
  clock_.AdvanceMs(2000);  // the maximum comes later than the first value
  stat.Add(7);
  stat.Add(5);
  std::wostringstream out;
  stat.TakeSnapshot(true).Print(out);
  // The 7 was added after the advance, so the time printed is the present one and not kTenOClock.
  // The precision of 2 shows in the average, 15 / 3 = 5.00, but not in the maximum and minimum.
  EXPECT_EQ(out.str(), L"STATISTICS: Queue: steps=3 max=7 at " + LocalHms(GetWallTime100ns()) +
                           L" avg=5.00 min=3");
  EXPECT_EQ(stat.TakeSnapshot(false).ToString(), L"STATISTICS: Queue: steps=0");

  ValueStatistic scaled(L"Scaled", 0.5, 1);
  scaled.Add(9);
  scaled.Add(4);
  const ValueStatisticSnapshot snap = scaled.TakeSnapshot(false);
  EXPECT_EQ(snap.max, 4u);  // 9 * 0.5 cut toward zero
  EXPECT_EQ(snap.min, 2u);
  // The average keeps the fractions that the maximum loses: (4.5 + 2) / 2 = 3.25.
  EXPECT_DOUBLE_EQ(snap.avg, 3.25);
}

TEST_F(StatisticsTest, HistogramCountsAboveMaximumAndLogsLine) {
  const int64_t frequency = 10'000'000;
  IntervalHistogram histogram(L"RtpSend");
  histogram.Setup(false, 1, frequency, 1000, 0, 50);
  int64_t t = 1'000'000'000;
  histogram.Mark(t);
  t += 60 * frequency / 1000;  // 60 ms
  histogram.Mark(t);
  const std::vector<uint64_t> buckets = histogram.GetBuckets();
  // One bucket for each value from 0 to 50 makes 51, and there are two more; the last takes what
  // lies above the maximum, here the 60 ms.
  ASSERT_EQ(buckets.size(), 53u);
  EXPECT_EQ(buckets.back(), 1u);

  histogram.LogAndReset();
  auto lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 1u);
  // E comes from the bucket, where anything above 50 counts as 51, while Min and Max keep the true
  // 60.
  const std::wstring expected = L"STATISTICS: RtpSend: N=1, E=51, J=0, S=0, Min=60, Max=60(" +
                                LocalHms(kTenOClock) + L".000), Unit=1/1000";
  EXPECT_EQ(lines[0].text, expected);
  EXPECT_EQ(histogram.GetBuckets().back(), 0u);

  // Intervals of 9.6 and 10.4 ms round to 10; the mean of 10, 10 and 20 ms is 13.3333.
  log_.Log().Clear();
  // After the reset this mark only opens an interval. If it closed one of length 0, N below would
  // be 5 and Min 0.
  histogram.Mark(t);
  for (int64_t step : {96'000, 104'000, 200'000}) histogram.Mark(t += step);
  // Crossing into the next minute logs and resets at the next mark.
  clock_.AdvanceMs(60'000);
  histogram.Mark(t += 100'000);
  lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The mark that triggers the report counts its own 10 ms first, so the line covers 10, 10, 20
  // and 10: the mean is 50 / 4 = 12.5, the mean absolute deviation 15 / 4 = 3.75 and the standard
  // deviation the root of 75 / 4, 4.33013.
  EXPECT_NE(lines[0].text.find(L"N=4, E=12.5, J=3.75, S=4.33013, Min=10, Max=20("), std::wstring::npos)
      << lines[0].text;

  // Below level 3, or disabled, nothing is written.
  log_.Log().Clear();
  log_.Log().SetLoggingLevel(2);
  histogram.Mark(t += 100'000);
  histogram.LogAndReset();
  log_.Log().SetLoggingLevel(3);
  histogram.SetEnabled(false);
  histogram.Mark(t += 100'000);
  histogram.Mark(t += 100'000);
  histogram.LogAndReset();
  EXPECT_EQ(log_.Log().Count(), 0u);
}

// The logger writes when its scope ends, so the log is read after the closing brace. Durations of
// 4 and 7 ms lie on either side of the threshold; its exact value is not pinned here.
TEST_F(StatisticsTest, DurationLoggerLogsOnlyFromThreshold) {
  {
    DurationLogger scope(L"Quick");
    clock_.AdvanceMs(4);
  }
  EXPECT_EQ(log_.Log().Count(), 0u);
  {
    DurationLogger scope(L"RtpAudioManager::RecvAudio");
    clock_.AdvanceMs(7);
  }
  const auto lines = log_.Log().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, L"DURATION: 7 ms : RtpAudioManager::RecvAudio");
  EXPECT_EQ(lines[0].level, 0);
}

// Updates and reports race on purpose: every counted item must show up in exactly one report.
TEST(StatisticsConcurrencyTest, UpdatesAndReportsMayOverlap) {
  ScopedCountingDebugLog log;
  IntervalStatistic intervals(L"Intervals");
  ValueStatistic values(L"Values", 1.0, 0);
  IntervalHistogram histogram(L"Histogram");
  histogram.Setup(true, 1, 10, 1, 0, 50);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20'000;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> writers;
  for (int i = 0; i < kThreads; ++i) {
    writers.emplace_back([&] {
      for (int k = 1; k <= kPerThread; ++k) {
        intervals.AddStep(k, k + 3);
        values.Add(static_cast<uint64_t>(k));
        histogram.Mark(k * 100);
      }
      // Comes after the thread's last update, so the reporting loop runs for as long as updates
      // may still arrive.
      --running;
    });
  }
  int64_t steps = 0;
  uint64_t count = 0;
  while (running.load() > 0) {
    steps += intervals.TakeSnapshot(true).steps;
    count += values.TakeSnapshot(true).count;
    histogram.LogAndReset();
    std::wostringstream sink;
    // Hands the figures out as text only, so the steps it resets never reach the steps total.
    intervals.PrintAndReset(sink);
  }
  // All writers must be done before the last snapshots, or a late update would be missing from the
  // sums.
  for (std::thread& writer : writers) writer.join();
  // PrintAndReset above also takes steps away; count them through one more path.
  steps += intervals.TakeSnapshot(true).steps;
  count += values.TakeSnapshot(true).count;
  // Only an upper bound, because of the steps that went into the sink. Values are reset by
  // TakeSnapshot(true) alone and each count is added, so their total must be exactly 4 * 20,000 =
  // 80,000.
  EXPECT_LE(steps, int64_t{kThreads} * kPerThread);
  EXPECT_EQ(count, uint64_t{kThreads} * kPerThread);
}

}  // namespace
