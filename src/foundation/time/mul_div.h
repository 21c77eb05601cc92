// Multiply-then-divide without losing the high bits of the product.
#pragma once

#include <cstdint>

// a * b / c in double precision, truncated toward zero (0 for c == 0).
int64_t MulDivDouble(int64_t a, int64_t b, int64_t c) noexcept;

// The exact quotient a * b / c, rounded toward zero (MulDiv64(-7, 1, 2) == -3); 0 for a == 0
// without dividing. The product is formed in 128 bits; c must not be 0.
int64_t MulDiv64(int64_t a, uint32_t b, uint32_t c) noexcept;

// The exact quotient a * b / c rounded up, for a >= 0 (the first multiple of 1/c at or after a
// point); 0 for a <= 0. The product is formed in 128 bits; c must not be 0.
int64_t MulDivCeil64(int64_t a, uint32_t b, uint32_t c) noexcept;
