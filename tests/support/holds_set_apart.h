#pragma once
// A judgement of audio against the real clock on a machine that may be held. A virtual machine's
// host sometimes takes every CPU at once for longer than any buffer a test can afford, and what
// the program plays then says nothing of the change under test. So the judgement sets apart each
// hold of the machine longer than the run's margin (what its buffers ride out), from just before
// it to the recovery time after it, and judges the rest: the stream must be right again once
// the recovery time has passed, so a program that does not recover still fails. A run whose
// holds leave less than half of what it judges is no pass either.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "support/held_spans.h"
#include "support/machine_hold_watch.h"

namespace test_support {

class HoldsSetApart {
 public:
  // What the program may take to play right again after a hold (as after a stop of it).
  static constexpr std::chrono::milliseconds kRecovery{2000};
  // The watch's threshold for a test judging audio: half a packet of 10 ms.
  static constexpr std::chrono::milliseconds kWatchThreshold{5};

  // The margin of a run whose buffer holds `delay` of the stream: a hold stops the sender and the
  // player alike, and afterwards each catches up at its own pace, on a loaded machine tens of
  // milliseconds apart, so about half the delay is left to ride out the hold itself.
  static constexpr std::chrono::milliseconds MarginOf(std::chrono::milliseconds delay) { return delay / 2; }

  // The holds `watch` has noted so far; those longer than `margin` are set apart.
  HoldsSetApart(const MachineHoldWatch& watch, std::chrono::milliseconds margin,
                std::chrono::milliseconds recovery = kRecovery);

  // The stretches set apart, in order.
  const std::vector<Span>& Spans() const { return _apart; }
  // Whether a time, or all of a stretch, lies outside every stretch set apart.
  bool Judges(double time) const;
  bool Judges(double from, double to) const;
  double JudgedSeconds(double from, double to) const;
  // The last stretch of from..to that lies outside every stretch set apart (empty, from == to,
  // when none does).
  Span LastJudged(double from, double to) const;
  // How long the holds set apart held the machine, up to `until`.
  double HeldSeconds(double until) const;
  // Whether the last stretch set apart ended `seconds` ago or more: a run that ends sooner after
  // a hold has not shown that the program recovered from it.
  bool RecoveredFor(double seconds) const;

  // The holds for the test's output: each with its start (from the watch's), its length and the
  // CPUs held, those set apart marked.
  std::string Report() const;
  // Succeeds when at least half of from..to is judged; otherwise fails, saying for how long the
  // machine was held.
  ::testing::AssertionResult LeavesEnough(double from, double to) const;

 private:
  struct MachineHold {
    Span span;
    std::set<int> cpus;  // those whose watch thread the hold kept from running
  };
  bool OverMargin(const MachineHold& hold) const;

  double _started = 0;
  bool _realTime = false;
  std::chrono::milliseconds _threshold;
  std::chrono::milliseconds _margin;
  std::chrono::milliseconds _recovery;
  std::vector<MachineHold> _holds;  // the CPUs' holds, merged where they overlap
  std::vector<Span> _apart;
};

}  // namespace test_support
