// A side of a stretch buffer watched for a jump of its position: a consumer clock that catches up
// after a hold skipped nothing, one that restarts on a fresh grid skipped the time it was held,
// and pulls that are merely late (a loaded machine) open nothing; a producer is watched only when
// the consumer jumped, and what its socket could not keep is told once it is known.
#include "rtpgraph/stretch_ratio/position_jump_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/time/clock.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr double kTicksPerMs = double(foundation::kTicksPerMillisecond);

struct JumpCase {
  const char* name;
  double pullMs;     // the device's period
  double lateMs;     // each pull comes up to this late, evenly spread
  double stallMs;    // 0: no stall
  bool restart;      // after the stall: a fresh grid, or every period that fell due at once
  double phaseMs;    // the fresh grid's first pull after the stall's end (due at 5000 ms)
  bool opens;
  double jumpMs;     // what the watch finds the consumer skipped
};

class Consumer {
 public:
  Consumer(const JumpCase& c, uint32_t seed) : _case(c), _random(seed), _late(0.0, c.lateMs) {
    _watch.Init(kRate, PositionJumpWatch::Role::kLeads);
  }

  // Pulls for `ms` on the grid from `from`; adds up what the watch tells.
  void Run(double from, double ms) {
    const uint64_t frames = uint64_t(std::llround(_case.pullMs * kRate / 1000));
    for (double at = from; at < from + ms; at += _case.pullMs) Pull(at + _late(_random), frames);
  }
  void Pull(double atMs, uint64_t frames) {
    const PositionJumpWatch::Report report = _watch.OnTransfer(frames, uint64_t(std::llround(atMs * kTicksPerMs)) + 1);
    opened |= report.opened;
    accounted += report.change;
    if (report.closed) {
      ++closes;
      jump = report.jump;
    }
  }

  bool opened = false;
  int closes = 0;
  int64_t accounted = 0;
  int64_t jump = 0;

 private:
  const JumpCase& _case;
  PositionJumpWatch _watch;
  std::mt19937 _random;
  std::uniform_real_distribution<double> _late;
};

TEST(PositionJumpWatchTest, FindsWhatARestartedClockSkippedAndNothingElse) {
  const JumpCase cases[] = {
      {"steady, late by up to 3 ms", 10, 3, 0, false, 0, false, 0},
      {"held 150 ms, caught up", 10, 1, 150, false, 0, true, 0},
      {"restarted after 300 ms", 10, 1, 300, true, 3.7, true, 300 + 3.7},
      {"restarted after 1 s", 10, 0, 1000, true, 0.2, true, 1000 + 0.2},
      {"2.5 ms periods restarted after 60 ms", 2.5, 0.5, 60, true, 1.1, true, 60 + 1.1},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Consumer consumer(c, 7);
    consumer.Run(0, 5000);
    if (c.stallMs > 0) {
      // The last pull was at 5000 - pullMs; the next was due at 5000.
      const double resume = 5000 + c.stallMs;
      if (c.restart) {
        consumer.Run(resume + c.phaseMs, 2000);
      } else {
        const uint64_t frames = uint64_t(std::llround(c.pullMs * kRate / 1000));
        double due = 5000;
        for (; due < resume; due += c.pullMs) consumer.Pull(resume, frames);
        consumer.Run(due, 2000);
      }
    }
    EXPECT_EQ(consumer.opened, c.opens);
    EXPECT_EQ(consumer.closes, c.opens ? 1 : 0);
    const double toleranceFrames = 0.5 * kRate / 1000;
    EXPECT_NEAR(double(consumer.jump), c.jumpMs * kRate / 1000, toleranceFrames);
    EXPECT_EQ(consumer.accounted, consumer.jump) << "the changes told add up to the jump";
  }
}

// The machine stopped for 1 s: the socket kept the first 480 ms of packets and handed them over
// at once, then lost those that came while it was full. Packets up to 40 ms late on their own
// (a burst of the network) never open the producer's watch; the stop does, and the loss is told
// once, at the close, not while the network's lateness is still the buffer's to settle. A network
// that says nothing for the whole settling is late, not lost.
TEST(PositionJumpWatchTest, AFollowerToldOnceWhatItsSocketLost) {
  PositionJumpWatch watch;
  watch.Init(kRate, PositionJumpWatch::Role::kFollows);
  constexpr uint64_t kPacket = 480;
  const auto at = [](double ms) { return uint64_t(std::llround(ms * kTicksPerMs)) + 1; };
  std::mt19937 random(3);
  std::uniform_real_distribution<double> late(0.0, 3.0);
  int64_t told = 0;
  int closes = 0;
  int64_t jump = 0;
  const auto push = [&](double ms) {
    const PositionJumpWatch::Report report = watch.OnTransfer(kPacket, at(ms));
    EXPECT_FALSE(report.opened);
    if (!report.closed) told += report.change;
    if (report.closed) {
      ++closes;
      jump = report.jump;
    }
  };
  double due = 0;
  for (; due < 3000; due += 10) push(due + (due >= 2000 && due < 2040 ? 2040 - due : late(random)));
  EXPECT_FALSE(watch.IsOpen());

  const double stopEnd = 4000;
  ASSERT_TRUE(watch.Open(at(stopEnd)));
  for (; due < 3000 + 480; due += 10) push(stopEnd);        // kept by the socket
  for (due = 4000; due < 6000; due += 10) push(due + late(random));  // on time again
  EXPECT_EQ(told, 0) << "nothing told before the close";
  EXPECT_EQ(closes, 1);
  EXPECT_NEAR(double(jump), (1000 - 480) * kRate / 1000.0, 0.5 * kRate / 1000);

  // The network went quiet just as the consumer jumped, and comes back 2 s later: its lateness is
  // the buffer's to settle, not a loss of the stop.
  ASSERT_TRUE(watch.Open(at(6000)));
  for (due = 8000; due < 9000; due += 10) push(due + late(random));
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(jump, 0);
  EXPECT_FALSE(watch.IsOpen());
}

}  // namespace
