// The two-clock harness's stalls, seen from a buffer that records when it is called: the
// consumer held catches up with up to 21 periods back to back and restarts its clock beyond 20
// periods late, a restarted clock pulls on a fresh grid from the resume, and a stopped process
// gets at the resume the packets its socket's queue held and loses the rest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/time/clock.h"
#include "support/null_stretch_buffer.h"
#include "two_clock_harness.h"

namespace {

using stretch_harness::StallKind;

// The simulated time of every push and pull; the harness's clock starts at the manual clock's
// default reading.
class RecordingBuffer final : public NullStretchBuffer {
 public:
  using NullStretchBuffer::Pull;
  using NullStretchBuffer::Push;
  bool Push(const float*, uint64_t&) override {
    pushes.push_back(Now());
    return true;
  }
  bool Pull(float*, uint64_t&) override {
    pulls.push_back(Now());
    return true;
  }

  std::vector<double> pushes;
  std::vector<double> pulls;

 private:
  static double Now() {
    const uint64_t ticks = foundation::CurrentClock().PerfCounter() - foundation::ManualClock::kDefaultPerfCounter;
    return double(ticks) / foundation::kTicksPerSecond;
  }
};

size_t CountIn(const std::vector<double>& times, double from, double to) {
  return size_t(std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t < to; }));
}

constexpr double kTick = 1e-6;
constexpr double kStart = 5.0025;

struct StallCase {
  StallKind kind;
  uint32_t ms;
  size_t pullsAtResume;  // back to back at the stall's end
  double nextPull;       // the first pull after them
  size_t pushesAtResume;
};

class TwoClockHarnessStall : public testing::TestWithParam<StallCase> {};

// 10 ms packets and 10 ms pulls on exact clocks without jitter, both due at every 10 ms; one
// stall from between two of them, at 5.0025 s.
TEST_P(TwoClockHarnessStall, StallsTheSidesAsTheMachineDoes) {
  const StallCase c = GetParam();
  stretch_harness::TwoClockConfig config;
  config.Channels = 1;
  config.PacketMs = 10;
  config.PullMs = 10;
  config.JitterMs = 0;
  config.BurstMs = 0;
  config.Seconds = 8;
  config.Stalls = {{c.kind, c.ms}};
  config.StallEverySeconds = kStart;
  RecordingBuffer buffer;
  stretch_harness::Run(buffer, config);

  const double end = kStart + c.ms / 1000.0;
  EXPECT_EQ(CountIn(buffer.pulls, kStart, end - kTick), 0u);
  EXPECT_EQ(CountIn(buffer.pulls, end - kTick, end + kTick), c.pullsAtResume);
  const auto next = std::upper_bound(buffer.pulls.begin(), buffer.pulls.end(), end + kTick);
  ASSERT_NE(next, buffer.pulls.end());
  EXPECT_NEAR(*next, c.nextPull, kTick);
  // From then on one pull every period.
  EXPECT_EQ(CountIn(buffer.pulls, c.nextPull - kTick, c.nextPull + 1 - kTick), 100u);

  const bool stopped = c.kind == StallKind::ProcessStop;
  EXPECT_EQ(CountIn(buffer.pushes, kStart, end - kTick), stopped ? 0u : size_t(c.ms / 10));
  EXPECT_EQ(CountIn(buffer.pushes, end - kTick, end + kTick), c.pushesAtResume);
  // A packet every 10 ms from the first at 10 ms, less those the socket's queue had no room for.
  const size_t lost = stopped ? c.ms / 10 - c.pushesAtResume : 0;
  EXPECT_EQ(buffer.pushes.size(), 800u - lost);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, TwoClockHarnessStall,
    testing::Values(
        // Due at 5.01 to 5.15: caught up; the grid goes on.
        StallCase{StallKind::ConsumerHold, 155, 15, 5.16, 0},
        // The first due 197.5 ms before the end, at most 20 periods late: the device clock's limit.
        StallCase{StallKind::ConsumerHold, 205, 20, 5.21, 0},
        // Beyond it the clock gives up with one period and restarts with another.
        StallCase{StallKind::ConsumerHold, 215, 2, 5.2275, 0},
        StallCase{StallKind::ClockRestart, 155, 1, 5.1675, 0},
        // The 100 packets of the second wait for the resume; the queue holds 48 of them.
        StallCase{StallKind::ProcessStop, 1000, 2, 6.0125, 48}),
    [](const testing::TestParamInfo<StallCase>& stall) {
      return std::string(stretch_harness::StallKindName(stall.param.kind)) + std::to_string(stall.param.ms) + "ms";
    });

}  // namespace
