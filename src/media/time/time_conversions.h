#pragma once
// Helpers shared by the time values' conversions.

#include <cmath>
#include <cstdint>

namespace media::impl {

// The double truncated toward zero when it is finite and fits in int64; false otherwise (the
// plain conversion would be undefined).
inline bool TruncateToInt64(double value, int64_t& out) noexcept {
  // 2^63 is exactly representable; every double below it in magnitude converts.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return false;
  out = static_cast<int64_t>(value);
  return true;
}

}  // namespace media::impl
