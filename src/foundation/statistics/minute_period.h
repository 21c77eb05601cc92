#pragma once
// Tells when a new reporting period of whole wall-clock minutes has begun, so that owners print
// their statistics once per period. Safe to call from several threads: exactly one caller sees
// a given period change.

#include <atomic>
#include <cstdint>

class MinutePeriod {
 public:
  // Periods below 2 minutes count whole minutes. Nothing is stored until the first IsNewPeriod.
  explicit MinutePeriod(uint32_t period_minutes = 1);

  void SetPeriod(uint32_t period_minutes);
  uint32_t GetPeriod() const { return period_.load(); }

  // True when the current period (minutes since 1970 UTC, rounded down to a multiple of the
  // period) differs from the stored one, which it then becomes. The first call only records the
  // period and returns false.
  bool IsNewPeriod();
  // Records the current period as already reported (the rest of it counts as seen).
  void StoreCurrent();

 private:
  uint64_t CurrentPeriod() const;

  std::atomic<uint64_t> stored_{0};  // 0 = nothing stored yet
  std::atomic<uint32_t> period_{1};
};
