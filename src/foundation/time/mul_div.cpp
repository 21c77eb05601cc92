#include "foundation/time/mul_div.h"

#include <cstdint>

namespace {
__extension__ typedef __int128 Int128;
}  // namespace

int64_t MulDivDouble(int64_t a, int64_t b, int64_t c) noexcept {
  if (c == 0) return 0;
  const double q = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
  // Out of range quotients saturate instead of converting with undefined behaviour.
  if (q >= 9223372036854775807.0) return INT64_MAX;
  if (q <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(q);
}

int64_t MulDiv64(int64_t a, uint32_t b, uint32_t c) noexcept {
  if (a == 0) return 0;
  // 128-bit division truncates toward zero, so a negative a gives the negated quotient of its
  // magnitude, as the rounding rule asks.
  return static_cast<int64_t>(static_cast<Int128>(a) * b / c);
}

int64_t MulDivCeil64(int64_t a, uint32_t b, uint32_t c) noexcept {
  if (a <= 0) return 0;
  return static_cast<int64_t>((static_cast<Int128>(a) * b + c - 1) / c);
}
