/*
 * Turns clock readings into epoch seconds and raw holds into sorted, disjoint spans.
 */
#include "support/held_spans.h"

#include <algorithm>

namespace test_support {

double EpochSeconds(std::chrono::steady_clock::time_point at) {
  // The steady clock has no fixed epoch, so the point's distance from now is applied to the system
  // clock's now.
  const auto wall = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(at - std::chrono::steady_clock::now());
  return std::chrono::duration<double>(wall.time_since_epoch()).count();
}

double EpochSecondsNow() { return EpochSeconds(std::chrono::steady_clock::now()); }

std::vector<Span> HeldSpans(std::vector<Span> holds, double recoverySeconds) {
  constexpr double kBefore = 0.1;
  std::sort(holds.begin(), holds.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  std::vector<Span> spans;
  for (const Span& hold : holds) {
    const Span span{hold.from - kBefore, hold.to + recoverySeconds};
    // With a recovery of 2 s, holds 10.0-10.2 and 12.1-12.3 widen to 9.9-12.2 and 12.0-14.3, which
    // become 9.9-14.3.
    if (!spans.empty() && span.from <= spans.back().to) {
      spans.back().to = std::max(spans.back().to, span.to);
    } else {
      spans.push_back(span);
    }
  }
  return spans;
}

}  // namespace test_support
