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

// Writes the two digits of n < 100 to out[0, 2).
template <typename Char>
inline void WriteDigitPair(uint32_t n, Char* out) {
  out[0] = static_cast<Char>(kDigitPairs[n * 2]);
  out[1] = static_cast<Char>(kDigitPairs[n * 2 + 1]);
}

// Writes the eight digits of n < 10^8, leading zeros included, to out[0, 8): four pairs that
// depend on no other.
template <typename Char>
inline void WriteEightDigits(uint32_t n, Char* out) {
  const uint32_t high = n / 10000;
  const uint32_t low = n % 10000;
  WriteDigitPair(high / 100, out);
  WriteDigitPair(high % 100, out + 2);
  WriteDigitPair(low / 100, out + 4);
  WriteDigitPair(low % 100, out + 6);
}

// Writes the decimal digits of n, `count` (CountDecimalDigits) of them, to out[0, count): eight
// at a time while more than eight are left, which keeps the rest in 32-bit arithmetic.
template <typename Char>
inline void WriteDecimalDigits(uint64_t n, Char* out, int count) {
  Char* p = out + count;
  while (n >= 100'000'000) {
    p -= 8;
    WriteEightDigits(static_cast<uint32_t>(n % 100'000'000), p);
    n /= 100'000'000;
  }
  auto rest = static_cast<uint32_t>(n);
  while (rest >= 100) {
    p -= 2;
    WriteDigitPair(rest % 100, p);
    rest /= 100;
  }
  if (rest >= 10) {
    WriteDigitPair(rest, p - 2);
  } else {
    p[-1] = static_cast<Char>('0' + rest);
  }
}

}  // namespace JSON
