/*
 * Decides which parts of a run can be judged, given the holds a watch has noted. The constructor
 * takes one snapshot of the watch, merges the per-CPU holds into machine holds, and widens those
 * over the margin into the stretches set apart; holds noted later do not count. The queries on
 * judged time work on the widened stretches, while the held time and the report use the holds
 * themselves.
 */
#include "support/holds_set_apart.h"

#include <algorithm>
#include <numeric>

#include "support/fixed_text.h"

namespace test_support {

namespace {

constexpr size_t kHoldsShown = 20;
constexpr double kListedSeconds = 0.020;  // shorter holds are only counted

}  // namespace

HoldsSetApart::HoldsSetApart(const MachineHoldWatch& watch, std::chrono::milliseconds margin,
                             std::chrono::milliseconds recovery)
    : _started(EpochSeconds(watch.Started())),
      _realTime(watch.RealTime()),
      _threshold(watch.Threshold()),
      _margin(margin),
      _recovery(recovery) {
  std::vector<MachineHold> cpuHolds;
  for (const MachineHoldWatch::Hold& hold : watch.Holds()) {
    cpuHolds.push_back({{EpochSeconds(hold.begin), EpochSeconds(hold.end)}, {hold.cpu}});
  }
  // The watch gives holds in the order they ended, but the merge below compares only with the last
  // entry, so they must be ordered by start.
  std::sort(cpuHolds.begin(), cpuHolds.end(), [](const MachineHold& a, const MachineHold& b) { return a.span.from < b.span.from; });
  for (const MachineHold& hold : cpuHolds) {
    // Holds of 5.00-5.03 on CPU 0 and 5.02-5.06 on CPU 1 become one of 5.00-5.06 on both, so the
    // margin is compared with 60 ms rather than with 30 and 40.
    if (!_holds.empty() && hold.span.from <= _holds.back().span.to) {
      _holds.back().span.to = std::max(_holds.back().span.to, hold.span.to);
      _holds.back().cpus.insert(hold.cpus.begin(), hold.cpus.end());
    } else {
      _holds.push_back(hold);
    }
  }
  std::vector<Span> longer;
  for (const MachineHold& hold : _holds) {
    if (OverMargin(hold)) longer.push_back(hold.span);
  }
  _apart = HeldSpans(longer, std::chrono::duration<double>(_recovery).count());
}

bool HoldsSetApart::OverMargin(const MachineHold& hold) const {
  return hold.span.Seconds() > std::chrono::duration<double>(_margin).count();
}

bool HoldsSetApart::Judges(double time) const {
  return std::none_of(_apart.begin(), _apart.end(), [&](const Span& span) { return span.Holds(time); });
}

bool HoldsSetApart::Judges(double from, double to) const {
  return std::none_of(_apart.begin(), _apart.end(), [&](const Span& span) { return span.Meets(from, to); });
}

double HoldsSetApart::JudgedSeconds(double from, double to) const {
  // Subtracting each overlap in turn counts nothing twice, because the stretches set apart are
  // disjoint. For 0 to 10 with 2-4 and 9-12 set apart, 10 - 2 - 1 leaves 7.
  double judged = std::max(0.0, to - from);
  for (const Span& span : _apart) judged -= std::max(0.0, std::min(to, span.to) - std::max(from, span.from));
  return judged;
}

Span HoldsSetApart::LastJudged(double from, double to) const {
  Span last{from, to};
  // Relies on the stretches being in order: each that ends inside moves the start past it, and one
  // reaching the end cuts the end back. For 0 to 10 with 2-4 and 7-11 set apart, the result goes
  // from 4-10 to 4-7.
  for (const Span& span : _apart) {
    if (!span.Meets(last.from, last.to)) continue;
    if (span.to >= last.to) {
      last.to = std::max(last.from, span.from);  // the end is held: what lies before it
    } else {
      last.from = span.to;
    }
  }
  return last;
}

double HoldsSetApart::HeldSeconds(double until) const {
  double held = 0;
  for (const MachineHold& hold : _holds) {
    // Counts the hold without its recovery time; one that begins after `until` adds 0.
    if (OverMargin(hold)) held += std::max(0.0, std::min(until, hold.span.to) - hold.span.from);
  }
  return held;
}

bool HoldsSetApart::RecoveredFor(double seconds) const {
  // The last stretch also ends last, and its end already includes the recovery time, so `seconds`
  // counts from there.
  return _apart.empty() || EpochSecondsNow() - _apart.back().to >= seconds;
}

std::string HoldsSetApart::Report() const {
  const double longest = std::accumulate(_holds.begin(), _holds.end(), 0.0, [](double most, const MachineHold& hold) {
    return std::max(most, hold.span.Seconds());
  });
  std::string report = "machine holds over " + std::to_string(_threshold.count()) + " ms (watch at real-time priority: " +
                       (_realTime ? "yes" : "no") + "): " + std::to_string(_holds.size());
  if (!_holds.empty()) report += ", the longest " + Fixed(longest * 1000, 0) + " ms";
  report += "; set apart: holds over " + std::to_string(_margin.count()) + " ms and the " +
            Fixed(std::chrono::duration<double>(_recovery).count(), 1) + " s after each";
  size_t shown = 0, unlisted = 0;
  for (const MachineHold& hold : _holds) {
    // With a margin under 20 ms a short hold can still be set apart, and is then listed.
    if (hold.span.Seconds() < kListedSeconds && !OverMargin(hold)) {
      ++unlisted;
      continue;
    }
    // Counting goes on past the limit so that the rest can be told: 23 listable holds give 20
    // lines and "3 more".
    if (++shown > kHoldsShown) continue;
    report += "\n  " + Fixed(hold.span.from - _started, 3, true) + " s: " + Fixed(hold.span.Seconds() * 1000, 0) +
              " ms on " + std::to_string(hold.cpus.size()) + (hold.cpus.size() == 1 ? " CPU" : " CPUs");
    if (OverMargin(hold)) report += " [set apart]";
  }
  if (shown > kHoldsShown) report += "\n  and " + std::to_string(shown - kHoldsShown) + " more";
  if (unlisted > 0) report += "\n  (" + std::to_string(unlisted) + " of under " + Fixed(kListedSeconds * 1000, 0) + " ms not listed)";
  return report;
}

::testing::AssertionResult HoldsSetApart::LeavesEnough(double from, double to) const {
  const double judged = JudgedSeconds(from, to);
  if (judged >= (to - from) / 2) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the machine was held for so long that " << Fixed(judged, 1)
                                       << " s of the run's " << Fixed(to - from, 1)
                                       << " s are left to judge, less than half\n"
                                       << Report();
}

}  // namespace test_support
