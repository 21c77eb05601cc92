#include "foundation/statistics/repeat_limiter.h"

#include "foundation/crash/fixed_text.h"

bool RepeatLimiter::Admit(uint64_t& left_out) noexcept {
  left_out = 0;
  total_.fetch_add(1, std::memory_order_relaxed);
  // Stored one above the counter, so that a clock reading 0 still counts as a line logged.
  const uint64_t now = foundation::CurrentClock().PerfCounter() + 1;
  uint64_t last = last_logged_.load(std::memory_order_relaxed);
  // Only one thread wins a given interval: the one whose exchange moves the stamp.
  while (last == 0 || now - last >= interval_) {
    if (last_logged_.compare_exchange_weak(last, now, std::memory_order_relaxed)) {
      left_out = left_out_.exchange(0, std::memory_order_relaxed);
      return true;
    }
  }
  left_out_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

std::wstring LeftOutSuffix(uint64_t left_out) {
  char buffer[48];
  FixedText suffix(buffer, sizeof buffer);
  AppendLeftOutSuffix(suffix, left_out);
  return std::wstring(suffix.View().begin(), suffix.View().end());
}

void AppendLeftOutSuffix(FixedText& line, uint64_t left_out) noexcept {
  if (left_out == 0) return;
  line.Append(" (");
  line.AppendDecimal(left_out);
  line.Append(" more left out)");
}
