#pragma once
// A limited line that names the peer that caused it (a dropped datagram, a foreign sender, a bad
// message, a failed send): one RepeatLimiter per sender, so that a count left out is only ever
// said on a line that names the sender it counts. A small fixed table: the first senders take a
// slot each for the table's life; the senders beyond them share one limiter whose lines say so.
// Any thread may ask; it neither locks nor allocates.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/statistics/repeat_limiter.h"

class SenderRepeatLimiter {
 public:
  static constexpr size_t kSenders = 8;
  // What the shared limiter's lines carry after their text.
  static constexpr const char* kSharedNote = " (one line for all senders beyond the first 8)";

  SenderRepeatLimiter() = default;
  SenderRepeatLimiter(const SenderRepeatLimiter&) = delete;
  SenderRepeatLimiter& operator=(const SenderRepeatLimiter&) = delete;

  // The limiter of the lines that name `sender` (any value but 0 identifies one sender).
  RepeatLimiter& For(uint64_t sender) noexcept;
  // Occurrences admitted or left out, over all senders.
  uint64_t Total() const noexcept;

 private:
  struct Slot {
    std::atomic<uint64_t> sender{0};  // 0: free
    RepeatLimiter line;
  };
  std::array<Slot, kSenders> slots_;
  RepeatLimiter shared_{foundation::kTicksPerSecond, kSharedNote};
};
