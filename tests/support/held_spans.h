#pragma once
// Spans of time in which a run of the program had its audio held (by the machine, by a stop of
// the program, by a late sender), and the stretches a judgement of that audio sets apart for
// them. Times are seconds since 1970, as the program's log lines carry them.

#include <chrono>
#include <vector>

namespace test_support {

struct Span {
  double from = 0;
  double to = 0;
  double Seconds() const { return to - from; }
  bool Holds(double time) const { return time >= from && time <= to; }
  bool Meets(double begin, double end) const { return begin <= to && end >= from; }
};

// A point of the steady clock as seconds since 1970 (the system clock's reading now, less the
// steady time since then).
double EpochSeconds(std::chrono::steady_clock::time_point at);
double EpochSecondsNow();

// The holds, in order and merged, each widened by what the playback needs to settle again (and
// by a tenth of a second before, as the log's times are to the millisecond, the holds' finer).
std::vector<Span> HeldSpans(std::vector<Span> holds, double recoverySeconds);

}  // namespace test_support
