#pragma once
// A value that its owner sets or moves up and down; any thread may change it.

#include <atomic>
#include <cstdint>

#include "foundation/metrics/metric.h"

namespace metrics {

class Gauge final : public Metric {
 public:
  static constexpr MetricType kType = MetricType::Gauge;

  Gauge() noexcept : Metric(kType) {}

  void Set(int64_t value) noexcept { value_.exchange(value, std::memory_order_relaxed); }
  void Increment(int64_t by = 1) noexcept { value_.fetch_add(by, std::memory_order_relaxed); }
  void Decrement(int64_t by = 1) noexcept { value_.fetch_sub(by, std::memory_order_relaxed); }
  int64_t Value() const noexcept { return value_.load(std::memory_order_relaxed); }

  // The value as a double.
  ClientMetric Collect() const override;
  // Swaps the value with 0.
  void Reset() override { value_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> value_{0};
};

}  // namespace metrics
