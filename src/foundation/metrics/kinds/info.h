#pragma once
// A text that its owner sets, such as a version or a mode; any thread.

#include <mutex>
#include <string>

#include "foundation/metrics/metric.h"

namespace metrics {

class Info final : public Metric {
 public:
  static constexpr MetricType kType = MetricType::Info;

  Info() noexcept : Metric(kType) {}

  // UTF-8 text.
  void Set(std::string text);
  std::string Get() const;

  ClientMetric Collect() const override;
  // Empties the text.
  void Reset() override;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace metrics
