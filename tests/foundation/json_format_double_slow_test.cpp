#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

#include "foundation/json/format_double.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/powers_of_ten.h"

namespace {

// Significant digits (no leading or trailing zeros) and the decimal exponent of the first one.
struct Decimal {
  std::string digits;
  int exponent = 0;
  bool operator==(const Decimal&) const = default;
};

Decimal FromText(const std::string& text) {
  Decimal d;
  int pointAt = -1;
  int count = 0;
  size_t i = text[0] == '-' ? 1 : 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      pointAt = count;
      continue;
    }
    d.digits.push_back(text[i]);
    ++count;
  }
  if (pointAt < 0) pointAt = count;
  int exponent = i < text.size() ? std::stoi(text.substr(i + 1)) : 0;
  const size_t first = d.digits.find_first_not_of('0');
  exponent += pointAt - 1 - static_cast<int>(first);
  d.digits = d.digits.substr(first);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  d.exponent = exponent;
  return d;
}

// For random doubles: our text reads back, through our own parser, as the same double, and its
// digits are those of the standard library's shortest form.
TEST(JsonFormatDoubleSlowTest, ShortestRoundTripDigits) {
  constexpr int kCount = 10'000'000;
  std::mt19937_64 rng(0x5eed);
  int sameDigits = 0;
  int checked = 0;
  JSON::Value parsed;
  for (int i = 0; i < kCount; ++i) {
    double d = 0;
    if (i % 4 == 3) {
      // Decimal-looking numbers such as measurements and settings.
      d = static_cast<double>(rng() % 100000000) / std::pow(10.0, static_cast<double>(rng() % 12));
    } else {
      const uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d)) continue;
    }
    ++checked;
    wchar_t buffer[kFormatDoubleBufferSize];
    wchar_t* end = FormatDouble(d, buffer);
    std::string ours(buffer, end);  // ASCII only
    ASSERT_TRUE(JSON::ParseText(std::wstring(buffer, end), parsed)) << ours;
    const double back = parsed.GetDouble();
    ASSERT_TRUE(back == d && std::signbit(back) == std::signbit(d)) << ours;

    char reference[64];
    const auto result = std::to_chars(reference, reference + sizeof reference, d, std::chars_format::scientific);
    if (d == 0.0 || FromText(ours) == FromText(std::string(reference, result.ptr))) ++sameDigits;
  }
  const double share = 100.0 * sameDigits / checked;
  std::cout << "FormatDouble digits equal to std::to_chars shortest: " << sameDigits << " of " << checked << " ("
            << share << "%)\n";
  RecordProperty("SameDigitsPercent", std::to_string(share));
  EXPECT_GE(share, 99.9);
}

// The fast formatting gives the reference method's bytes, over decimals of 1 to 17 digits at
// scales in and beyond the short-decimal path's range (as quotients and as products, which round
// differently), the neighbouring doubles of each, and random doubles both anywhere and inside
// that path's binary range; among them are thousands of near misses of the digit generation.
TEST(JsonFormatDoubleSlowTest, FastFormattingGivesTheReferenceText) {
  std::mt19937_64 rng(0xdec1);
  auto check = [](double value) {
    char fast[kFormatDoubleBufferSize];
    char reference[kFormatDoubleBufferSize];
    const std::string_view fastText(fast, static_cast<size_t>(FormatDouble(value, fast) - fast));
    const std::string_view referenceText(reference,
                                         static_cast<size_t>(FormatDoubleReference(value, reference) - reference));
    if (fastText == referenceText) return true;
    ADD_FAILURE() << std::hexfloat << value << ": " << fastText << " against " << referenceText;
    return false;
  };
  auto checkWithNeighbours = [&](double value) {
    return check(value) && check(std::nextafter(value, 0.0)) && check(std::nextafter(value, 1e308));
  };

  for (int i = 0; i < 6'000'000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    const auto x = static_cast<double>(rng() % JSON::kPowersOfTen[static_cast<size_t>(digits)]);
    const int scale = static_cast<int>(rng() % 30);
    const double value = i % 2 == 0 ? x / std::pow(10.0, scale) : x * std::pow(10.0, -scale);
    if (x != 0 && !checkWithNeighbours(value)) return;
  }
  for (int i = 0; i < 6'000'000; ++i) {
    uint64_t bits = rng();
    if (i % 2 == 0) {
      // An exponent from 2^-30 to 2^53 and any significand.
      const auto biased = static_cast<uint64_t>(0x3FF - 30 + static_cast<int>(rng() % 84));
      bits = (bits & ~(uint64_t{0xFFF} << 52)) | (biased << 52);
    }
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value) && !check(value)) return;
  }
}

}  // namespace
