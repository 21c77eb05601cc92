#pragma once
// Counts live objects per class, to find leaks and load in the field. A counted class keeps a
// static value and a static index and, in its constructor, registers once (index still 0) and
// increments; its destructor decrements. The manager comes from the process environment.

#include <atomic>
#include <cstdint>

namespace cmn {

// An index: 0 = not registered yet, 1..n = registered, kUsageCounterOff = counting switched off.
inline constexpr uint64_t kUsageCounterOff = ~uint64_t{0};

class IUsageCounterManager {
 public:
  virtual ~IUsageCounterManager() = default;
  // Registers the counter `name` (UTF-8) with the owner's value and sets the owner's index. A
  // name registered before gets the earlier entry's index (the earlier value stays the one
  // counted). Switched off by the log streams "UsageCounters-Stat" or "counter.<name>".
  virtual void RegisterCounter(const char* name, std::atomic<int32_t>* value,
                               std::atomic<uint64_t>* index) = 0;
  // Counts one object more or less; an index of 0 or kUsageCounterOff does nothing.
  virtual void IncrementCounter(uint64_t index) = 0;
  virtual void DecrementCounter(uint64_t index) = 0;
};

}  // namespace cmn
