#pragma once
// A count that only grows between resets; any thread may count.

#include <atomic>
#include <cstdint>

#include "foundation/metrics/metric.h"

namespace metrics {

class Counter final : public Metric {
 public:
  static constexpr MetricType kType = MetricType::Counter;

  Counter() noexcept : Metric(kType) {}

  void Increment(int64_t by = 1) noexcept { value_.fetch_add(by, std::memory_order_relaxed); }
  int64_t Value() const noexcept { return value_.load(std::memory_order_relaxed); }
  // Stores `value` and returns the value before, in one step, so that taking and clearing a
  // count loses no increment made in between.
  int64_t Exchange(int64_t value) noexcept { return value_.exchange(value, std::memory_order_relaxed); }

  ClientMetric Collect() const override;
  // Swaps the value with 0.
  void Reset() override { value_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> value_{0};
};

}  // namespace metrics
