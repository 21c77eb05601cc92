#pragma once
// Logs a scope that took too long: made at the start of the scope, it writes
// "DURATION: <n> ms : <label>" at level 0 when it ends at least the threshold (5 ms) later.

#include <cstdint>

class DurationLogger {
 public:
  // `label` is not copied and must outlive the logger (a string literal).
  explicit DurationLogger(const wchar_t* label);
  ~DurationLogger();
  DurationLogger(const DurationLogger&) = delete;
  DurationLogger& operator=(const DurationLogger&) = delete;

 private:
  int64_t start_;
  uint32_t threshold_ms_ = 5;
  const wchar_t* label_;
};
