// The per-sample rule: exact bytes for the edge values, round trips, NaN and saturation, at
// every instruction-set level.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "convert/element_convert.h"
#include "convert/sample_run.h"
#include "support/convert_test_support.h"
#include "support/differential.h"

namespace convert {
namespace {

using F = SampleFormat;
using Bytes = std::vector<uint8_t>;
using test_helpers::ForEachSimdLevel;

template <typename T>
Bytes B(T value) {
  Bytes out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}
Bytes U8(uint8_t v) { return {v}; }
// Gives the low three bytes, lowest first, so -8388608 becomes 00 00 80. The cast to unsigned
// keeps the shifts independent of the sign.
Bytes S24(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16)};
}

// One sample before and after conversion. The size of `out` must be the sample width of `to`,
// because the test sizes its output buffers from it.
struct EdgeCase {
  F from;
  Bytes in;
  F to;
  Bytes out;
};

const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Integer pairs shift by whole bytes, and narrowing drops the low ones, which rounds down: 16-bit
// 255 gives 128, 256 gives 129 and -1 gives 127. Float to integer multiplies by half the integer
// range, cuts toward zero and clamps: -0.001 * 32768 = -32.768 gives -32, and 1.0 gives 32767
// instead of 32768. For unsigned 8-bit the offset 128 is added after the cut, so -0.009765625 *
// 128 = -1.25 becomes -1 and then 127.
std::vector<EdgeCase> EdgeCases() {
  std::vector<EdgeCase> cases = {
      {F::UInt8, U8(128), F::Float32, B(0.0f)},
      {F::UInt8, U8(0), F::Float32, B(-1.0f)},
      {F::UInt8, U8(255), F::Float32, B(0.9921875f)},
      {F::UInt8, U8(128), F::Float64, B(0.0)},
      {F::UInt8, U8(0), F::Float64, B(-1.0)},
      {F::UInt8, U8(255), F::Float64, B(0.9921875)},
      {F::UInt8, U8(255), F::Int16, B<int16_t>(32512)},
      {F::UInt8, U8(0), F::Int16, B<int16_t>(-32768)},
      {F::UInt8, U8(0x81), F::Int24, S24(1 << 16)},
      {F::Int16, B<int16_t>(-1), F::UInt8, U8(127)},
      {F::Int16, B<int16_t>(32767), F::UInt8, U8(255)},
      {F::Int16, B<int16_t>(-32768), F::UInt8, U8(0)},
      {F::Int16, B<int16_t>(255), F::UInt8, U8(128)},
      {F::Int16, B<int16_t>(256), F::UInt8, U8(129)},
      {F::Int16, B<int16_t>(0x1234), F::Int24, Bytes{0x00, 0x34, 0x12}},
      {F::Float32, B(0.5f), F::UInt8, U8(192)},
      {F::Float32, B(-0.5f), F::UInt8, U8(64)},
      {F::Float32, B(1.0f), F::UInt8, U8(255)},
      {F::Float32, B(-1.0f), F::UInt8, U8(0)},
      {F::Float32, B(0.0f), F::UInt8, U8(128)},
      {F::Float32, B(-0.001953125f), F::UInt8, U8(128)},  // -2^-9: truncated toward zero
      {F::Float32, B(-0.009765625f), F::UInt8, U8(127)},
      {F::Float32, B(-0.001f), F::Int16, B<int16_t>(-32)},
      {F::Float32, B(0.5f), F::Int16, B<int16_t>(16384)},
      {F::Float32, B(0.5f), F::Int24, S24(4194304)},
      {F::Float32, B(0.5f), F::Int32, B<int32_t>(1073741824)},
      {F::Float32, B(1.0f), F::Int16, B<int16_t>(32767)},
      {F::Float32, B(1.0f), F::Int24, S24(8388607)},
      {F::Float32, B(1.0f), F::Int32, B<int32_t>(2147483647)},
      {F::Float32, B(-1.0f), F::Int16, B<int16_t>(-32768)},
      {F::Float32, B(-1.0f), F::Int24, S24(-8388608)},
      {F::Float32, B(-1.0f), F::Int32, B(std::numeric_limits<int32_t>::min())},
      {F::Float32, B(1e9f), F::Int24, S24(8388607)},
      {F::Float32, B(-1e9f), F::Int32, B(std::numeric_limits<int32_t>::min())},
      {F::Float32, B(2.0f), F::Int32, B<int32_t>(2147483647)},
      {F::Float32, B(kInf), F::Int16, B<int16_t>(32767)},
      {F::Float32, B(-kInf), F::UInt8, U8(0)},
      {F::Float64, B(0.99999999999), F::Int32, B<int32_t>(2147483647)},
      {F::Float64, B(-2.5), F::Int24, S24(-8388608)},
      {F::Float64, B(0.1), F::Float32, B(0.1f)},
      {F::Int32, B<int32_t>(2147483647), F::Float32, B(1.0f)},
      {F::Int32, B<int32_t>(2147483647), F::Float64, B(2147483647.0 / 2147483648.0)},
      {F::Int32, B<int32_t>(16777217), F::Float32, B(16777216.0f / 2147483648.0f)},
      {F::Int32, B<int32_t>(0x12345678), F::Int24, Bytes{0x56, 0x34, 0x12}},
      {F::Int24, Bytes{0x00, 0x00, 0x80}, F::Float32, B(-1.0f)},
      {F::Int24, Bytes{0x00, 0x00, 0x80}, F::UInt8, U8(0)},
      {F::Int24, Bytes{0x11, 0x22, 0x33}, F::Int16, B<int16_t>(0x3322)},
      {F::Int24, Bytes{0xFF, 0xFF, 0x7F}, F::Float64, B(8388607.0 / 8388608.0)},
  };
  // NaN of either float type is silence in every integer type.
  for (const F to : {F::UInt8, F::Int16, F::Int24, F::Int32}) {
    const Bytes silence(BytesPerSample(to), SilenceByte(to));
    cases.push_back({F::Float32, B(kNaNf), to, silence});
    // A NaN with its sign flipped must not end up at negative full scale, so both signs are tried.
    cases.push_back({F::Float32, B(-kNaNf), to, silence});
    cases.push_back({F::Float64, B(kNaN), to, silence});
  }
  return cases;
}

TEST(SampleRuleTest, EdgeValuesGiveExactBytes) {
  for (const EdgeCase& c : EdgeCases()) {
    SCOPED_TRACE(std::string(test_helpers::Name(c.from)) + " -> " + test_helpers::Name(c.to) + " case");
    Bytes one(c.out.size());
    // The reference is checked on a single sample first, so a wrong rule is told apart from a
    // vector path that departs from it.
    ConvertSampleReference(one.data(), c.to, c.in.data(), c.from);
    EXPECT_EQ(one, c.out);
    // The same value repeated long enough to go through every vector path and its tail.
    constexpr size_t kCount = 37;
    Bytes in;
    for (size_t i = 0; i < kCount; ++i) in.insert(in.end(), c.in.begin(), c.in.end());
    // The expected bytes are the same at each level, so no level may round or clamp in its own
    // way.
    ForEachSimdLevel([&](SimdLevel level) {
      // A new zeroed buffer for each level keeps the results of the level before from passing as
      // its own.
      Bytes out(kCount * c.out.size());
      ConvertSampleRun(out.data(), c.to, in.data(), c.from, kCount);
      for (size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(Bytes(out.begin() + static_cast<long>(i * c.out.size()),
                        out.begin() + static_cast<long>((i + 1) * c.out.size())),
                  c.out)
            << "level " << static_cast<int>(level) << " sample " << i;
      }
    });
  }
}

// Every sample of the narrow integer types comes back unchanged from either float type (every
// level for 8 and 16 bits; the 24-bit sweep runs at every level in the slow suite).
TEST(SampleRuleTest, EveryNarrowIntegerSurvivesFloatRoundTrip) {
  for (const F narrow : {F::UInt8, F::Int16}) {
    ForEachSimdLevel([&](SimdLevel) { EXPECT_EQ(test_helpers::FloatRoundTripFailures(narrow), 0u) << test_helpers::Name(narrow); });
  }
  // The 24-bit sweep covers 16777216 values through both float types, and here it runs only at the
  // level already active. A 24-bit integer still fits a 32-bit float's significand, so no failures
  // are allowed.
  EXPECT_EQ(test_helpers::FloatRoundTripFailures(F::Int24), 0u);
}

TEST(SampleRuleTest, Int32SurvivesFloat64AndRoundsThroughFloat32) {
  std::mt19937_64 rng(7);
  // The fixed values are the places where rounding or clamping could go wrong; the random ones
  // take the low 32 bits of each draw. A 64-bit float has a 53-bit significand, so all of them
  // must return exactly.
  std::vector<int32_t> values = {0, 1, -1, 16777217, std::numeric_limits<int32_t>::max(),
                                 std::numeric_limits<int32_t>::min()};
  for (int i = 0; i < 100000; ++i) values.push_back(static_cast<int32_t>(rng()));
  std::vector<double> wide(values.size());
  std::vector<int32_t> back(values.size());
  ConvertSampleRun(wide.data(), F::Float64, values.data(), F::Int32, values.size());
  ConvertSampleRun(back.data(), F::Int32, wide.data(), F::Float64, values.size());
  EXPECT_EQ(back, values);

  // 16777217 is 2^24 + 1, the first positive integer a 32-bit float cannot hold. It lies halfway
  // between two floats and rounds to the even one, 16777216; scaling by a power of two adds no
  // further error.
  const int32_t odd = 16777217;
  float single = 0;
  int32_t rounded = 0;
  ConvertSampleRun(&single, F::Float32, &odd, F::Int32, 1);
  ConvertSampleRun(&rounded, F::Int32, &single, F::Float32, 1);
  EXPECT_EQ(rounded, 16777216);
}

TEST(SampleRuleTest, UnsupportedTypesAreRefusedWithoutWriting) {
  const int16_t src[2] = {1, 2};
  uint8_t dst[16];
  // The fill pattern makes a write by a refused call visible.
  std::memset(dst, 0x5A, sizeof dst);
  // Refused as destinations are 16-bit float, 24-bit float and 64-bit integer, and as a source
  // 12-bit integer. The two float shortcuts must apply the same limits to their one free type.
  EXPECT_FALSE(ConvertSamples(dst, 16, true, src, 16, false, 2, 1));
  EXPECT_FALSE(ConvertSamples(dst, 24, true, src, 16, false, 2, 1));
  EXPECT_FALSE(ConvertSamples(dst, 64, false, src, 16, false, 2, 1));
  EXPECT_FALSE(ConvertSamples(dst, 16, false, src, 12, false, 2, 1));
  EXPECT_FALSE(ConvertSamplesToFloat32(reinterpret_cast<float*>(dst), src, 2, 1, 24, true));
  EXPECT_FALSE(ConvertSamplesFromFloat32(dst, 64, false, reinterpret_cast<const float*>(src), 1, 1));
  for (const uint8_t b : dst) EXPECT_EQ(b, 0x5A);
  // With supported types, zero frames or zero channels succeed, and the pattern must still be
  // whole afterwards.
  EXPECT_TRUE(ConvertSamples(dst, 32, true, src, 16, false, 0, 2));
  EXPECT_TRUE(ConvertSamples(dst, 32, true, src, 16, false, 2, 0));
  for (const uint8_t b : dst) EXPECT_EQ(b, 0x5A);
}

TEST(SampleRuleTest, ConvertSamplesKeepsOrderInEveryLayout) {
  // 3 frames x 2 channels of 24-bit: six floats in the same order.
  const Bytes src = {0, 0, 0x40, 0, 0, 0xC0, 0, 0, 0x20, 0, 0, 0xE0, 0x01, 0, 0, 0xFF, 0xFF, 0xFF};
  float out[6];
  ASSERT_TRUE(ConvertSamplesToFloat32(out, src.data(), 3, 2, 24, false));
  // Each three bytes are one little-endian sample divided by 8388608: 00 00 40 is 4194304 and
  // gives 0.5, 00 00 C0 is -4194304 and gives -0.5, and FF FF FF is -1.
  const float expected[6] = {0.5f, -0.5f, 0.25f, -0.25f, 1.0f / 8388608, -1.0f / 8388608};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace
}  // namespace convert
