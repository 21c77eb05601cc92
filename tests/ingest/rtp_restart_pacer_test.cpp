// The pacing of the stream's restarts on its own, on the manual clock and the process timer: the
// deferred apply is posted as the brain's queue would take it, and the test runs it when it
// chooses, so that a post that waits in the queue while states come meanwhile can be played.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "ingest/audio/rtp_restart_pacer.h"
#include "ingest/records/ingest_state_info.h"
#include "support/manual_clock_in_place.h"
#include "support/wait_for.h"

namespace {

using QorIngest::IngestStateInfo;
using QorIngest::RtpRestartPacer;

constexpr int64_t kSpacingMs = RtpRestartPacer::kSpacing.count();

IngestStateInfo AtRate(uint32_t rate) {
  IngestStateInfo state;
  state.RtpA.PeerRtpPort = 5004;
  state.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, rate, 2);
  return state;
}

class RtpRestartPacerTest : public test_support::ManualClockInPlace, public ::testing::Test {
 protected:
  // The rates applied since the last call.
  std::vector<uint32_t> TakeApplied() { return std::exchange(_applied, {}); }

  // Moves the clock and waits until the timer has posted the deferred apply; gives it, not run.
  std::function<void()> AdvanceToPost(int64_t ms) {
    clock.AdvanceMs(ms);
    std::function<void()> posted;
    EXPECT_TRUE(test_support::WaitFor(
        [&] {
          std::lock_guard<std::mutex> lock(_mutex);
          if (_posted.empty()) return false;
          posted = std::move(_posted.front());
          _posted.erase(_posted.begin());
          return true;
        },
        std::chrono::seconds(10)));
    return posted;
  }

  std::vector<uint32_t> _applied;
  std::mutex _mutex;
  std::vector<std::function<void()>> _posted;
  RtpRestartPacer _pacer{[this](const IngestStateInfo& state) { _applied.push_back(state.RtpFormat.GetSampleFreq()); },
                         [this](std::function<void()> function) {
                           std::lock_guard<std::mutex> lock(_mutex);
                           _posted.push_back(std::move(function));
                         }};
};

TEST_F(RtpRestartPacerTest, TheFirstIsAppliedAtOnceAndTheNewestOfTheNextSecondWhenItIsUp) {
  _pacer.Request(AtRate(48000));
  EXPECT_EQ(TakeApplied(), std::vector<uint32_t>{48000});
  for (uint32_t rate : {16000u, 44100u, 32000u}) _pacer.Request(AtRate(rate));
  EXPECT_TRUE(_pacer.IsWaiting());
  EXPECT_TRUE(TakeApplied().empty());
  const std::function<void()> apply = AdvanceToPost(kSpacingMs);
  ASSERT_TRUE(apply);
  apply();
  EXPECT_EQ(TakeApplied(), std::vector<uint32_t>{32000});
  EXPECT_FALSE(_pacer.IsWaiting());
}

TEST_F(RtpRestartPacerTest, AFlappingThatEndsOnTheStateAppliedRestartsNothing) {
  _pacer.Request(AtRate(48000));
  _pacer.Request(AtRate(16000));
  _pacer.Request(AtRate(48000));
  EXPECT_FALSE(_pacer.IsWaiting());
  clock.AdvanceMs(kSpacingMs);
  _pacer.Request(AtRate(48000));
  EXPECT_EQ(TakeApplied(), std::vector<uint32_t>{48000});
}

// The timer's apply waits in the queue behind states that came once the second was up: the first
// of them is applied at once, the next waits for the second after it, and the stale apply must
// not take that one early.
TEST_F(RtpRestartPacerTest, AnApplyPostedBeforeAnImmediateOneLeavesTheNextSecondsStateWaiting) {
  _pacer.Request(AtRate(48000));
  _pacer.Request(AtRate(16000));
  const std::function<void()> stale = AdvanceToPost(kSpacingMs);
  ASSERT_TRUE(stale);
  _pacer.Request(AtRate(44100));  // the second is up: at once
  _pacer.Request(AtRate(32000));  // within the next second: waits
  stale();
  EXPECT_EQ(TakeApplied(), (std::vector<uint32_t>{48000, 44100}));
  EXPECT_TRUE(_pacer.IsWaiting());
  const std::function<void()> apply = AdvanceToPost(kSpacingMs);
  ASSERT_TRUE(apply);
  apply();
  EXPECT_EQ(TakeApplied(), std::vector<uint32_t>{32000});
}

// Each state that had to wait doubles the spacing, up to four seconds; a state asked for after a
// quiet spacing is applied at once and brings the spacing back to a second.
TEST_F(RtpRestartPacerTest, AServerThatKeepsFlappingWaitsLongerAndAQuietSpacingEndsIt) {
  _pacer.Request(AtRate(48000));
  uint32_t rate = 16000;
  for (const int64_t spacingMs : {kSpacingMs, 2 * kSpacingMs, 4 * kSpacingMs, 4 * kSpacingMs}) {
    rate = rate == 16000 ? 32000 : 16000;
    clock.AdvanceMs(spacingMs - 500);
    _pacer.Request(AtRate(rate));
    EXPECT_TRUE(_pacer.IsWaiting()) << "within a spacing of " << spacingMs << " ms";
    const std::function<void()> apply = AdvanceToPost(500);
    ASSERT_TRUE(apply);
    apply();
    EXPECT_EQ(TakeApplied().size(), spacingMs == kSpacingMs ? 2u : 1u);
  }
  clock.AdvanceMs(4 * kSpacingMs);
  _pacer.Request(AtRate(44100));
  EXPECT_EQ(TakeApplied(), std::vector<uint32_t>{44100});
  _pacer.Request(AtRate(48000));
  const std::function<void()> apply = AdvanceToPost(kSpacingMs);
  ASSERT_TRUE(apply);
  apply();
  EXPECT_EQ(TakeApplied(), std::vector<uint32_t>{48000});
}

TEST_F(RtpRestartPacerTest, CancelDropsTheStateThatWaits) {
  _pacer.Request(AtRate(48000));
  _pacer.Request(AtRate(16000));
  _pacer.Cancel();
  EXPECT_FALSE(_pacer.IsWaiting());
  clock.AdvanceMs(kSpacingMs);
  _pacer.Request(AtRate(44100));
  EXPECT_EQ(TakeApplied(), (std::vector<uint32_t>{48000, 44100}));
}

}  // namespace
