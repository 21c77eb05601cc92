#pragma once
// Limits a log line that a peer can cause once per packet or datagram (an unreadable datagram, a
// refused push, a failed send) to about one a second, counting the occurrences left out between,
// so that a flood spends neither the process's line budget nor the log's retention. Any thread
// may call it; it neither locks nor allocates, so audio and socket threads can ask it freely.

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/time/clock.h"

class FixedText;

class RepeatLimiter {
 public:
  explicit RepeatLimiter(uint64_t interval_ticks = foundation::kTicksPerSecond) : interval_(interval_ticks) {}
  RepeatLimiter(const RepeatLimiter&) = delete;
  RepeatLimiter& operator=(const RepeatLimiter&) = delete;

  // True when this occurrence is to be logged: the first one, and the first one at least an
  // interval after the last one logged. `left_out` then holds how many were not logged since that
  // one (0 otherwise). A false answer counts the occurrence as left out.
  bool Admit(uint64_t& left_out) noexcept;

  // Occurrences admitted or left out since construction.
  uint64_t Total() const noexcept { return total_.load(std::memory_order_relaxed); }

 private:
  const uint64_t interval_;
  std::atomic<uint64_t> last_logged_{0};  // perf-counter ticks + 1 of the last line; 0: none yet
  std::atomic<uint64_t> left_out_{0};
  std::atomic<uint64_t> total_{0};
};

// What an admitted line carries after its own text: " (N more left out)" when occurrences were
// left out since the last line, nothing otherwise. One form for every limited line, so that a
// reader finds them all by it.
std::wstring LeftOutSuffix(uint64_t left_out);
// The same suffix appended to a line built in fixed storage, for the threads that must not
// allocate (audio and socket threads).
void AppendLeftOutSuffix(FixedText& line, uint64_t left_out) noexcept;
