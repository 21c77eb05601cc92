/*
 * Guards a text with a mutex; Get hands out a copy, so Collect builds its record without holding
 * the lock.
 */
#include "foundation/metrics/kinds/info.h"

#include <utility>

namespace metrics {

void Info::Set(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the swap runs under the lock; the old text is freed with the parameter, after the unlock.
  text_.swap(text);
}

std::string Info::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

ClientMetric Info::Collect() const { return Stamped(ClientMetric::Info(Get())); }

void Info::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  text_.clear();
}

}  // namespace metrics
