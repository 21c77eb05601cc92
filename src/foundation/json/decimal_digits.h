#pragma once
// Decimal digits of unsigned integers, written two a step from a table of digit pairs into
// bytes or wide characters alike: shared by the writer's integers and the double formatter.

#include <cstdint>

#include "foundation/json/powers_of_ten.h"

namespace JSON {

// "00" to "99".
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Number of decimal digits of n, 1 for zero.
inline int CountDecimalDigits(uint64_t n) {
  // n | 1 has as many digits as n (an even n is no power of ten less one) and is never zero.
  const uint64_t odd = n | 1;
  const int bits = 64 - __builtin_clzll(odd);
  const int guess = (bits * 1233) >> 12;  // floor(bits * log10 2): the count or one less
  return guess + (odd >= kPowersOfTen[static_cast<size_t>(guess)] ? 1 : 0);
}

// Writes the `count` decimal digits of n (as many as it has, or more for leading zeros) to
// out[0, count).
template <typename Char>
inline void WriteDecimalDigits(uint64_t n, Char* out, int count) {
  Char* p = out + count;
  while (n >= 100) {
    const auto pair = static_cast<unsigned>(n % 100) * 2;
    n /= 100;
    *--p = static_cast<Char>(kDigitPairs[pair + 1]);
    *--p = static_cast<Char>(kDigitPairs[pair]);
  }
  if (n >= 10) {
    const auto pair = static_cast<unsigned>(n) * 2;
    *--p = static_cast<Char>(kDigitPairs[pair + 1]);
    *--p = static_cast<Char>(kDigitPairs[pair]);
  } else {
    *--p = static_cast<Char>('0' + n);
  }
  while (p != out) *--p = '0';
}

}  // namespace JSON
