#include "foundation/json/format_double.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "foundation/json/decimal_digits.h"
#include "foundation/json/powers_of_ten.h"

namespace {

using JSON::CountDecimalDigits;
using JSON::kPowersOfTen;

// A floating-point number f * 2^e with a 64-bit significand.
struct DiyFp {
  uint64_t f;
  int e;
};

constexpr int kSignificandBits = 52;
constexpr uint64_t kHiddenBit = uint64_t{1} << kSignificandBits;
constexpr uint64_t kSignificandMask = kHiddenBit - 1;
constexpr int kExponentBias = 0x3FF + kSignificandBits;

DiyFp Subtract(DiyFp a, DiyFp b) { return {a.f - b.f, a.e}; }

__extension__ using Product = unsigned __int128;

// The product's upper 64 bits, rounded to nearest (a half rounds up).
DiyFp Multiply(DiyFp x, DiyFp y) {
  const Product p = static_cast<Product>(x.f) * y.f;
  const uint64_t high = static_cast<uint64_t>(p >> 64);
  const uint64_t low = static_cast<uint64_t>(p);
  return {high + (low >> 63), x.e + y.e + 64};
}

// Shifts the significand (not zero) up until its top bit is set.
DiyFp Normalize(DiyFp v) {
  const int shift = __builtin_clzll(v.f);
  return {v.f << shift, v.e - shift};
}

// 10^k for k = -348, -340, ..., 340 as normalised significand and binary exponent.
struct CachedPower {
  uint64_t f;
  int e;
};
constexpr CachedPower kCachedPowers[87] = {
    {0xfa8fd5a0081c0288, -1220}, {0xbaaee17fa23ebf76, -1193}, {0x8b16fb203055ac76, -1166},
    {0xcf42894a5dce35ea, -1140}, {0x9a6bb0aa55653b2d, -1113}, {0xe61acf033d1a45df, -1087},
    {0xab70fe17c79ac6ca, -1060}, {0xff77b1fcbebcdc4f, -1034}, {0xbe5691ef416bd60c, -1007},
    {0x8dd01fad907ffc3c, -980}, {0xd3515c2831559a83, -954}, {0x9d71ac8fada6c9b5, -927},
    {0xea9c227723ee8bcb, -901}, {0xaecc49914078536d, -874}, {0x823c12795db6ce57, -847},
    {0xc21094364dfb5637, -821}, {0x9096ea6f3848984f, -794}, {0xd77485cb25823ac7, -768},
    {0xa086cfcd97bf97f4, -741}, {0xef340a98172aace5, -715}, {0xb23867fb2a35b28e, -688},
    {0x84c8d4dfd2c63f3b, -661}, {0xc5dd44271ad3cdba, -635}, {0x936b9fcebb25c996, -608},
    {0xdbac6c247d62a584, -582}, {0xa3ab66580d5fdaf6, -555}, {0xf3e2f893dec3f126, -529},
    {0xb5b5ada8aaff80b8, -502}, {0x87625f056c7c4a8b, -475}, {0xc9bcff6034c13053, -449},
    {0x964e858c91ba2655, -422}, {0xdff9772470297ebd, -396}, {0xa6dfbd9fb8e5b88f, -369},
    {0xf8a95fcf88747d94, -343}, {0xb94470938fa89bcf, -316}, {0x8a08f0f8bf0f156b, -289},
    {0xcdb02555653131b6, -263}, {0x993fe2c6d07b7fac, -236}, {0xe45c10c42a2b3b06, -210},
    {0xaa242499697392d3, -183}, {0xfd87b5f28300ca0e, -157}, {0xbce5086492111aeb, -130},
    {0x8cbccc096f5088cc, -103}, {0xd1b71758e219652c, -77}, {0x9c40000000000000, -50},
    {0xe8d4a51000000000, -24}, {0xad78ebc5ac620000, 3}, {0x813f3978f8940984, 30},
    {0xc097ce7bc90715b3, 56}, {0x8f7e32ce7bea5c70, 83}, {0xd5d238a4abe98068, 109},
    {0x9f4f2726179a2245, 136}, {0xed63a231d4c4fb27, 162}, {0xb0de65388cc8ada8, 189},
    {0x83c7088e1aab65db, 216}, {0xc45d1df942711d9a, 242}, {0x924d692ca61be758, 269},
    {0xda01ee641a708dea, 295}, {0xa26da3999aef774a, 322}, {0xf209787bb47d6b85, 348},
    {0xb454e4a179dd1877, 375}, {0x865b86925b9bc5c2, 402}, {0xc83553c5c8965d3d, 428},
    {0x952ab45cfa97a0b3, 455}, {0xde469fbd99a05fe3, 481}, {0xa59bc234db398c25, 508},
    {0xf6c69a72a3989f5c, 534}, {0xb7dcbf5354e9bece, 561}, {0x88fcf317f22241e2, 588},
    {0xcc20ce9bd35c78a5, 614}, {0x98165af37b2153df, 641}, {0xe2a0b5dc971f303a, 667},
    {0xa8d9d1535ce3b396, 694}, {0xfb9b7cd9a4a7443c, 720}, {0xbb764c4ca7a44410, 747},
    {0x8bab8eefb6409c1a, 774}, {0xd01fef10a657842c, 800}, {0x9b10a4e5e9913129, 827},
    {0xe7109bfba19c0c9d, 853}, {0xac2820d9623bf429, 880}, {0x80444b5e7aa7cf85, 907},
    {0xbf21e44003acdd2d, 933}, {0x8e679c2f5e44ff8f, 960}, {0xd433179d9c8cb841, 986},
    {0x9e19db92b4e31ba9, 1013}, {0xeb96bf6ebadf77d9, 1039}, {0xaf87023b9bf0ee6b, 1066},
};

// The cached power c with -60 <= e + c.e <= -32; K receives its negated decimal exponent.
DiyFp GetCachedPower(int e, int& decimalExponent) {
  // k = ceil((-61 - e) log10 2) + 347, in integers: floor(x log10 2) is (x * 78913) >> 18 for
  // |x| < 1650, and e lies between -1137 and 960.
  const int k = 347 - (((61 + e) * 78913) >> 18);
  const unsigned index = static_cast<unsigned>((k >> 3) + 1);
  decimalExponent = -(-348 + static_cast<int>(index << 3));
  return {kCachedPowers[index].f, kCachedPowers[index].e};
}

// Moves the last digit down while that brings the result closer to the exact value and stays
// inside the rounding interval.
void Round(char* digits, int length, uint64_t delta, uint64_t rest, uint64_t tenKappa, uint64_t distance) {
  while (rest < distance && delta - rest >= tenKappa &&
         (rest + tenKappa < distance || distance - rest > rest + tenKappa - distance)) {
    digits[length - 1]--;
    rest += tenKappa;
  }
}

// What GenerateDigits found: the number of digits, the power of ten of the last one, and
// whether a step that went on came within kMargin units of stopping, so that an interval wider
// by two units on each side could have ended with fewer digits.
struct Generated {
  int length;
  int exponent;
  bool nearMiss;
};

// The two ways of formatting: the fast one, and the reference, the method as first written,
// which the tests hold the fast one to. The reference takes no short-decimal path and looks for
// a near miss at every step of the digit generation; the fast one looks only at the last step
// that went on, which finds the same: measured in units of the value, the distance of the
// remainder above the interval only shrinks from step to step, and so does its distance below
// the next digit place, since the digits between are at most 9. It finds that step's numbers
// from the stopping step's and its digit, so that the loops carry nothing for it.
enum class Method { kFast, kReference };

// Generates the shortest digits of mp within delta below it. The count and the flag live in
// locals until the end, since stores through the digit pointer could alias them.
template <Method method>
Generated GenerateDigits(DiyFp w, DiyFp mp, uint64_t delta, char* digits) {
  constexpr uint64_t kMargin = 4;
  constexpr bool kEveryStep = method == Method::kReference;
  const DiyFp one{uint64_t{1} << -mp.e, mp.e};
  const DiyFp distance = Subtract(mp, w);
  // mp is a product of two normalised significands (at least 2^62) and e is at least -60, so
  // p1 is at least 4: no digit written is a leading zero.
  uint32_t p1 = static_cast<uint32_t>(mp.f >> -one.e);
  uint64_t p2 = mp.f & (one.f - 1);
  const int digitsOfP1 = CountDecimalDigits(p1);
  int kappa = digitsOfP1;
  int length = 0;
  bool nearMiss = false;
  // Whether a step that went on, with this remainder, digit place, interval and unit (all
  // scaled alike), came within the margin. Without short-circuit, so that it costs no branch.
  auto near = [](uint64_t rest, uint64_t tenKappa, uint64_t stepDelta, uint64_t unit) {
    const uint64_t margin = unit * kMargin;
    return (rest - stepDelta <= margin) | (tenKappa - rest <= margin);
  };
  // When p2 alone exceeds an interval narrower than a unit of p1, no step that still has digits
  // of p1 to write can stop: those digits all go at once.
  if (!kEveryStep && delta < one.f && p2 > delta) {
    JSON::WriteDecimalDigits(p1, digits, digitsOfP1);
    length = digitsOfP1;
    kappa = 0;
  }
  while (kappa > 0) {
    uint32_t d = 0;
    // Constant divisors, which compile to multiplications.
    switch (kappa) {
      case 10: d = p1 / 1000000000; p1 %= 1000000000; break;
      case 9: d = p1 / 100000000; p1 %= 100000000; break;
      case 8: d = p1 / 10000000; p1 %= 10000000; break;
      case 7: d = p1 / 1000000; p1 %= 1000000; break;
      case 6: d = p1 / 100000; p1 %= 100000; break;
      case 5: d = p1 / 10000; p1 %= 10000; break;
      case 4: d = p1 / 1000; p1 %= 1000; break;
      case 3: d = p1 / 100; p1 %= 100; break;
      case 2: d = p1 / 10; p1 %= 10; break;
      default: d = p1; p1 = 0; break;
    }
    digits[length++] = static_cast<char>('0' + d);
    kappa--;
    const uint64_t rest = (static_cast<uint64_t>(p1) << -one.e) + p2;
    const uint64_t tenKappa = kPowersOfTen[kappa] << -one.e;
    if (rest <= delta) {
      if constexpr (!kEveryStep) {
        // The step before, if any, held this digit in its remainder, at a place ten times this.
        nearMiss = kappa + 1 < digitsOfP1 && near(rest + d * tenKappa, tenKappa * 10, delta, 1);
      }
      Round(digits, length, delta, rest, tenKappa, distance.f);
      return {length, kappa, nearMiss};
    }
    if constexpr (kEveryStep) nearMiss |= near(rest, tenKappa, delta, 1);
  }
  uint64_t unit = 1;
  for (;;) {
    const uint64_t previousUnit = unit;
    p2 *= 10;
    delta *= 10;
    unit = unit < kPowersOfTen[17] ? unit * 10 : unit;
    const char d = static_cast<char>(p2 >> -one.e);
    digits[length++] = static_cast<char>('0' + d);
    p2 &= one.f - 1;
    kappa--;
    if (p2 < delta) {
      if constexpr (!kEveryStep) {
        // The step before (the last of the loop above, for the first step here) went on, with
        // a tenth of this remainder and its digit, and a tenth of this interval.
        const uint64_t previousRest = (static_cast<uint64_t>(d) * one.f + p2) / 10;
        nearMiss = near(previousRest, one.f, delta / 10, previousUnit);
      }
      const int index = -kappa;
      Round(digits, length, delta, p2, one.f, distance.f * (index < 20 ? kPowersOfTen[index] : 0));
      return {length, kappa, nearMiss};
    }
    if constexpr (kEveryStep) nearMiss |= near(p2, one.f, delta, unit);
  }
}

// Digits (no leading zeros) and decimal exponent of a positive finite double.
//
// Grisu2 generates the shortest digits inside a rounding interval narrowed by the error of its
// 64-bit products, and so misses a shorter text that lies in that margin (1e23 comes out as
// 9.999999999999999e22). The same generation over the interval widened by the margin finds
// such a text; it is taken when it reads back as the same double, which is checked exactly.
template <Method method>
void ShortestDigits(double value, char* digits, int& length, int& exponent) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> kSignificandBits) & 0x7FF);
  const uint64_t significand = bits & kSignificandMask;
  DiyFp v = biased != 0 ? DiyFp{significand + kHiddenBit, biased - kExponentBias}
                        : DiyFp{significand, 1 - kExponentBias};

  // The boundaries halfway to the neighbouring doubles, on a common exponent.
  const DiyFp plus = Normalize({(v.f << 1) + 1, v.e - 1});
  DiyFp minus = v.f == kHiddenBit ? DiyFp{(v.f << 2) - 1, v.e - 2} : DiyFp{(v.f << 1) - 1, v.e - 1};
  minus.f <<= minus.e - plus.e;
  minus.e = plus.e;

  int cachedExponent = 0;
  const DiyFp cached = GetCachedPower(plus.e, cachedExponent);
  const DiyFp w = Multiply(Normalize(v), cached);
  const DiyFp wPlus = Multiply(plus, cached);
  const DiyFp wMinus = Multiply(minus, cached);

  // Safe: every text inside reads back as the value.
  const DiyFp safePlus{wPlus.f - 1, wPlus.e};
  const Generated safe = GenerateDigits<method>(w, safePlus, safePlus.f - (wMinus.f + 1), digits);
  length = safe.length;
  exponent = cachedExponent + safe.exponent;
  if (!safe.nearMiss) return;

  // Unsafe: holds every text that reads back as the value.
  const DiyFp widePlus{wPlus.f + 1, wPlus.e};
  char wideDigits[32];
  const Generated wide = GenerateDigits<method>(w, widePlus, widePlus.f - (wMinus.f - 1), wideDigits);
  const int wideLength = wide.length;
  const int wideExponent = cachedExponent + wide.exponent;
  if (wideLength >= length) return;

  char text[48];
  std::memcpy(text, wideDigits, static_cast<size_t>(wideLength));
  text[wideLength] = 'e';
  const auto end = std::to_chars(text + wideLength + 1, text + sizeof text, wideExponent).ptr;
  double back = 0;
  const auto parsed = std::from_chars(text, end, back);
  if (parsed.ec != std::errc() || back != value) return;
  std::memcpy(digits, wideDigits, static_cast<size_t>(wideLength));
  length = wideLength;
  exponent = wideExponent;
}

// 5^0 to 5^22.
constexpr auto kPowersOfFive = [] {
  std::array<uint64_t, 23> powers{};
  uint64_t value = 1;
  for (auto& power : powers) {
    power = value;
    value *= 5;
  }
  return powers;
}();

// Digits of a positive finite double that a decimal of at most 15 significant digits reads back
// as (most numbers people write: levels, settings, measurements); false for any other double.
//
// Such a decimal is n / 10^k with a 15-digit n. The value times 10^k is M 5^k / 2^t exactly (M
// the significand), which 128 bits hold; n is the integer nearest to it, and is taken when it
// lies inside the value's rounding interval, which is checked exactly too. Decimals of up to 15
// digits lie more than four times farther apart than neighbouring doubles, so no other decimal
// of that length or shorter reads back as the value: n without its trailing zeros is the
// shortest text, the one the digit generation finds.
bool ShortDecimalDigits(double value, char* digits, int& length, int& exponent) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const int binaryExponent = static_cast<int>(bits >> kSignificandBits) - 0x3FF;
  // The value lies in [2^b, 2^(b+1)), so its decimal exponent is floor(b log10 2) or one more:
  // both scalings are made, and the one that gives 15 digits taken without a branch. b from -26
  // to 46 keeps k from 0 to 22 and t from 5 to 57.
  if (binaryExponent < -26 || binaryExponent > 46) return false;
  const int lowDecimalExponent = (binaryExponent * 78913) >> 18;  // floor(b log10 2) for |b| < 1650
  const uint64_t significand = (bits & kSignificandMask) | kHiddenBit;
  constexpr uint64_t kFifteenDigitsStart = 100'000'000'000'000;
  constexpr uint64_t kFifteenDigitsEnd = 1'000'000'000'000'000;
  const int lowK = 14 - lowDecimalExponent;
  const int lowT = kSignificandBits - binaryExponent - lowK;
  const Product atLow = static_cast<Product>(significand) * kPowersOfFive[static_cast<size_t>(lowK)];
  const Product atHigh = static_cast<Product>(significand) * kPowersOfFive[static_cast<size_t>(lowK - 1)];
  const bool high = (atLow >> lowT) >= kFifteenDigitsEnd;
  const int k = lowK - (high ? 1 : 0);
  const int t = lowT + (high ? 1 : 0);
  const Product scaled = high ? atHigh : atLow;
  // n is the integer nearest the value times 10^k; offset, in units of 2^-t, is how far that
  // lies above n (below it when negative). The rounding interval reaches 5^k / 2 either side,
  // 5^k / 4 below a power of two; odd 5^k against the even doubled distances leaves no ties.
  const uint64_t half = uint64_t{1} << (t - 1);
  const Product rounded = scaled + half;
  uint64_t n = static_cast<uint64_t>(rounded >> t);
  const auto offset = static_cast<int64_t>(static_cast<uint64_t>(rounded) & ((uint64_t{1} << t) - 1)) -
                      static_cast<int64_t>(half);
  const auto distance = static_cast<uint64_t>(offset < 0 ? -offset : offset);
  const int doubling = significand == kHiddenBit && offset > 0 ? 2 : 1;
  if ((distance << doubling) >= kPowersOfFive[static_cast<size_t>(k)] || n < kFifteenDigitsStart) return false;

  int count = n == kFifteenDigitsEnd ? 16 : 15;
  exponent = -k;
  while (n % 10000 == 0) {
    n /= 10000;
    count -= 4;
    exponent += 4;
  }
  while (n % 10 == 0) {
    n /= 10;
    count--;
    exponent++;
  }
  JSON::WriteDecimalDigits(n, digits, count);
  length = count;
  return true;
}

template <typename Char>
Char* Append(Char* out, const char* text, int count) {
  for (int i = 0; i < count; ++i) *out++ = static_cast<Char>(text[i]);
  return out;
}

template <typename Char>
Char* AppendZeros(Char* out, int count) {
  for (int i = 0; i < count; ++i) *out++ = '0';
  return out;
}

// Longest run of zeros written after the digits before the scientific form takes over, and
// deepest run of zeros written after the point.
constexpr int kMaxPlainDigits = 16;
constexpr int kMaxLeadingZeros = 5;

template <Method method, typename Char>
Char* FormatDoubleAs(double value, Char* buffer) noexcept {
  Char* out = buffer;
  if (!std::isfinite(value)) {
    out = Append(out, "null", 4);
    *out = '\0';
    return out;
  }
  if (std::signbit(value)) {
    *out++ = '-';
    value = -value;
  }
  if (value == 0.0) {
    out = Append(out, "0.0", 3);
    *out = '\0';
    return out;
  }

  char digits[32];
  int n = 0;
  int k = 0;
  if (method == Method::kReference || !ShortDecimalDigits(value, digits, n, k)) {
    ShortestDigits<method>(value, digits, n, k);
  }
  const int kk = n + k;  // position of the decimal point

  if (kk == 0) {
    out = Append(out, "0.", 2);
    out = Append(out, digits, n);
  } else if (kk > 0 && k < 0) {
    out = Append(out, digits, kk);
    *out++ = '.';
    out = Append(out, digits + kk, n - kk);
  } else if (k == 0) {
    out = Append(out, digits, n);
    out = Append(out, ".0", 2);
  } else if (k > 0 && kk <= kMaxPlainDigits) {
    out = Append(out, digits, n);
    out = AppendZeros(out, k);
    out = Append(out, ".0", 2);
  } else if (kk < 0 && kk >= -kMaxLeadingZeros) {
    out = Append(out, "0.", 2);
    out = AppendZeros(out, -kk);
    out = Append(out, digits, n);
  } else {
    *out++ = static_cast<Char>(digits[0]);
    if (n > 1) {
      *out++ = '.';
      out = Append(out, digits + 1, n - 1);
    }
    *out++ = 'e';
    int e = kk - 1;
    if (e < 0) {
      *out++ = '-';
      e = -e;
    }
    char exponentDigits[8];
    int count = 0;
    do {
      exponentDigits[count++] = static_cast<char>('0' + e % 10);
      e /= 10;
    } while (e != 0);
    while (count > 0) *out++ = static_cast<Char>(exponentDigits[--count]);
  }
  *out = '\0';
  return out;
}

}  // namespace

wchar_t* FormatDouble(double value, wchar_t* buffer) noexcept {
  return FormatDoubleAs<Method::kFast>(value, buffer);
}

char* FormatDouble(double value, char* buffer) noexcept { return FormatDoubleAs<Method::kFast>(value, buffer); }

char* FormatDoubleReference(double value, char* buffer) noexcept {
  return FormatDoubleAs<Method::kReference>(value, buffer);
}
