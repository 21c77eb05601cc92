/*
 * Checks the conversions between time bases, sample counts, seconds and JSON. Rescale is held
 * against a table of edge cases and against ReferenceRescale, a plain 128-bit version of the same
 * division, on a million random inputs. The remaining tests pin down which way each conversion of
 * TimeBase, SampleCounter and MediaTime rounds, and that a refused conversion leaves its target as
 * it was. Those tests reuse one object through several steps, so the order of their lines matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "foundation/json/json_value.h"
#include "media/time/media_time.h"
#include "media/time/rescale.h"
#include "media/time/sample_counter.h"
#include "media/time/time_base.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using R = RescaleRounding;
// __int128 is a GCC and Clang extension; __extension__ keeps pedantic builds from warning about
// it.
__extension__ typedef __int128 Int128;

// The exact quotient rounded as asked, in 128-bit arithmetic: the reference Rescale must equal.
bool ReferenceRescale(int64_t value, TimeBase from, TimeBase to, int64_t& out, R rounding) {
  out = 0;
  if (!from.IsValid() || !to.IsValid()) return false;
  // The product cannot overflow: a value of magnitude up to 2^63 times two 32-bit terms stays
  // below 2^127.
  const Int128 n = static_cast<Int128>(value) * from.Num * to.Den;
  const Int128 d = static_cast<Int128>(to.Num) * from.Den;
  Int128 q = n / d;  // toward zero
  const Int128 r = n % d;
  // Division has already cut toward zero, which is up for negative values and down for positive
  // ones. Each mode therefore corrects one sign: 20.83 becomes 21 with Up, while -20.83 is already
  // -20.
  if (r != 0 && rounding == R::Up && n > 0) ++q;
  if (r != 0 && rounding == R::Down && n < 0) --q;
  // The accepted range is symmetric, so INT64_MIN is refused as a result although it would fit.
  // Overflow in either direction reports INT64_MAX.
  if (q > INT64_MAX || q < -static_cast<Int128>(INT64_MAX)) {
    out = INT64_MAX;
    return false;
  }
  out = static_cast<int64_t>(q);
  return true;
}

TEST(RescaleTest, Table) {
  struct Case {
    int64_t value;
    TimeBase from, to;
    R rounding;
    bool ok;
    int64_t out;
  };
  // The 44100 to 48000 rows turn one sample into 1.088, which separates the modes: -1 gives -2
  // with Down and -1 with TowardZero. Halving INT64_MAX leaves a fraction of one half, so Up
  // yields INT64_MAX / 2 + 1. Rows with a zero term expect failure and an output of 0.
  const Case cases[] = {
      {1, {1, 48000}, {1, 1000000}, R::Up, true, 21},  // 20.83 up
      {-1, {1, 48000}, {1, 1000000}, R::Up, true, -20},
      {1, {1, 48000}, {1, 1000000}, R::TowardZero, true, 20},
      {-1, {1, 48000}, {1, 1000000}, R::Down, true, -21},
      {1, {1, 44100}, {1, 48000}, R::Down, true, 1},
      {-1, {1, 44100}, {1, 48000}, R::Down, true, -2},
      {-1, {1, 44100}, {1, 48000}, R::TowardZero, true, -1},
      {INT64_MAX, {1, 1}, {1, 2}, R::Down, false, INT64_MAX},
      {INT64_MIN, {1, 1}, {1, 2}, R::Down, false, INT64_MAX},
      {INT64_MAX, {1, 2}, {1, 1}, R::Up, true, INT64_MAX / 2 + 1},
      {12345, {1, 1000}, {2, 2000}, R::Up, true, 12345},  // equal bases written differently
      {0, {1, 3}, {1, 7}, R::Up, true, 0},
      {5, {0, 1}, {1, 7}, R::Up, false, 0},
      {5, {1, 3}, {1, 0}, R::Up, false, 0},
      // After the gcd the product still needs more than 64 bits; the result fits.
      {INT64_MAX / 3, {4294967291u, 1}, {4294967279u, 1}, R::TowardZero, true,
       static_cast<int64_t>(static_cast<Int128>(INT64_MAX / 3) * 4294967291u / 4294967279u)},
  };
  for (const Case& c : cases) {
    // Starting from a value that no row expects proves that Rescale writes its output on failure
    // too.
    int64_t out = -7;
    EXPECT_EQ(Rescale(c.value, c.from, c.to, out, c.rounding), c.ok) << c.value;
    EXPECT_EQ(out, c.out) << c.value << " " << c.from.Den << " -> " << c.to.Den;
  }
}

TEST(RescaleTest, EqualsExactReferenceOnRandomCases) {
  // The fixed seed gives the same cases on every run, so a failure can be repeated.
  std::mt19937_64 random(20240611);
  auto term = [&]() -> uint32_t {
    // Mostly small and rate-like bases, sometimes anything up to 2^32 - 1.
    switch (random() % 4) {
      case 0: return static_cast<uint32_t>(random() % 10 + 1);
      case 1: return static_cast<uint32_t>(random() % 200000 + 1);
      // Two of the four choices land here. The + 1 in each branch keeps zero out, so the random
      // bases are all valid; the table covers the invalid ones.
      default: return static_cast<uint32_t>(random() % UINT32_MAX + 1);
    }
  };
  auto number = [&]() -> int64_t {
    const uint64_t bits = random();
    const int shift = static_cast<int>(random() % 64);
    // The shift keeps the sign: 0 leaves the full 64 bits, 63 leaves just 0 or -1.
    return static_cast<int64_t>(bits) >> shift;  // every magnitude, both signs
  };
  for (int i = 0; i < 1000000; ++i) {
    const int64_t value = number();
    // Braced initialisers are evaluated left to right, so the numerator is drawn first whatever
    // the compiler.
    const TimeBase from{term(), term()};
    const TimeBase to{term(), term()};
    const R rounding = static_cast<R>(random() % 3);
    int64_t expected = 0;
    int64_t out = 0;
    const bool expectedOk = ReferenceRescale(value, from, to, expected, rounding);
    // An ASSERT stops at the first mismatch instead of printing up to a million of them.
    ASSERT_EQ(Rescale(value, from, to, out, rounding), expectedOk)
        << value << " " << from.Num << "/" << from.Den << " -> " << to.Num << "/" << to.Den;
    ASSERT_EQ(out, expected) << value << " " << from.Num << "/" << from.Den << " -> " << to.Num
                             << "/" << to.Den << " rounding " << static_cast<int>(rounding);
  }
}

TEST(TimeBaseTest, EqualityInverseAndDouble) {
  // Equality compares the fractions, not the terms: 1/1000 equals 2/2000.
  EXPECT_EQ(TimeBase(1, 1000), TimeBase(2, 2000));
  EXPECT_NE(TimeBase(1, 1000), TimeBase(1, 1001));
  EXPECT_EQ(TimeBase(1, 25).Inverse().Num, 25u);
  EXPECT_EQ(TimeBase(1, 25).Inverse().Den, 1u);
  EXPECT_DOUBLE_EQ(TimeBase(1, 4).ToDouble(), 0.25);
  // A zero denominator gives 0.0 rather than infinity.
  EXPECT_EQ(TimeBase(1, 0).ToDouble(), 0.0);
  EXPECT_FALSE(TimeBase(0, 5).IsValid());
}

TEST(TimeBaseTest, Json) {
  JSON::Value json;
  TimeBase{1001, 30000}.ToJson(json);
  ASSERT_EQ(json.GetType(), JSON::ValueType::Array);
  TimeBase back;
  EXPECT_TRUE(back.FromJson(json));
  EXPECT_EQ(back.Num, 1001u);
  EXPECT_EQ(back.Den, 30000u);

  struct Case {
    const wchar_t* text;
    bool ok;
    TimeBase expected;
  };
  // FromJson checks the shape and the range of the terms, not whether the base is usable: [0,
  // 4294967295] is read although a zero numerator is invalid. 4294967296 is one more than 32 bits
  // hold.
  const Case cases[] = {
      {L"[1, 25]", true, {1, 25}},
      {L"[0, 4294967295]", true, {0, 4294967295u}},
      {L"[1, 25, 0]", false, {7, 9}},
      {L"[1.5, 2]", false, {7, 9}},
      {L"{\"Num\": 1}", false, {7, 9}},
      {L"[1]", false, {7, 9}},
      {L"[\"1\", 2]", false, {7, 9}},
      {L"[1, 4294967296]", false, {7, 9}},
      {L"[-1, 2]", false, {7, 9}},
      {L"5", false, {7, 9}},
  };
  for (const Case& c : cases) {
    const JSON::Value value = ParseJson(c.text);
    // 7/9 marks the untouched state, so a rejected text must not leave even one term changed.
    TimeBase base{7, 9};
    EXPECT_EQ(base.FromJson(value), c.ok) << c.text;
    EXPECT_EQ(base.Num, c.expected.Num) << c.text;
    EXPECT_EQ(base.Den, c.expected.Den) << c.text;
  }
}

TEST(SampleCounterTest, Conversions) {
  EXPECT_EQ(SampleCounter(48000, 48000).ToMilliseconds(), 1000);
  // One sample at 48 kHz lasts 20.83 microseconds and is rounded up to 21; the negative one rounds
  // up to -20.
  EXPECT_EQ(SampleCounter(1, 48000).ToMicroseconds(), 21);
  EXPECT_EQ(SampleCounter(-1, 48000).ToMicroseconds(), -20);
  EXPECT_DOUBLE_EQ(SampleCounter(24000, 48000).ToSeconds(), 0.5);
  EXPECT_EQ((SampleCounter(10, 8000) + 5), SampleCounter(15, 8000));

  // Without a rate nothing converts.
  SampleCounter noRate(100, 0);
  EXPECT_EQ(noRate.ToMilliseconds(), 0);
  EXPECT_EQ(noRate.ToSeconds(), 0.0);
  EXPECT_FALSE(noRate.AssignRescaled(SampleCounter(5, 48000)));
  EXPECT_FALSE(noRate.SetSeconds(1.0));
  EXPECT_FALSE(noRate.SetFromTime(MediaTime(1, {1, 25})));
  // None of the three refused calls above may have altered the count or the missing rate.
  EXPECT_EQ(noRate, SampleCounter(100, 0));

  SampleCounter at48k(7, 48000);
  EXPECT_TRUE(at48k.AssignRescaled(SampleCounter(-1, 44100)));
  EXPECT_EQ(at48k, SampleCounter(-2, 48000));  // rounded down
  EXPECT_TRUE(at48k.AssignRescaled(SampleCounter(123, 48000)));
  EXPECT_EQ(at48k.Samples, 123);
  EXPECT_FALSE(at48k.AssignRescaled(SampleCounter(1, 0)));
  // Going from 1 Hz to 2 Hz doubles INT64_MAX, which no longer fits.
  EXPECT_FALSE(SampleCounter(0, 2).AssignRescaled(SampleCounter(INT64_MAX, 1)));

  EXPECT_TRUE(at48k.SetFromTime(MediaTime(3, {1, 25})));
  // Three frames of 1/25 s are 0.12 s, or 5760 samples at 48 kHz.
  EXPECT_EQ(at48k.Samples, 5760);
  EXPECT_FALSE(at48k.SetFromTime(MediaTime(3, {0, 25})));
  EXPECT_EQ(at48k.Samples, 5760);

  EXPECT_TRUE(at48k.SetSeconds(-0.50001));
  // The product is -24000.48; rounding down would give -24001.
  EXPECT_EQ(at48k.Samples, -24000);  // truncated toward zero
  // A product that is no number or does not fit is refused, not converted.
  for (const double seconds : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_FALSE(at48k.SetSeconds(seconds));
    EXPECT_EQ(at48k.Samples, -24000);
  }
  at48k.Clear();
  EXPECT_EQ(at48k, SampleCounter());
}

TEST(MediaTimeTest, Conversions) {
  const MediaTime frame(1, {1, 30});
  // 33333.33 microseconds, rounded up like the sample counter's.
  EXPECT_EQ(frame.ToMicroseconds(), 33334);
  EXPECT_DOUBLE_EQ(MediaTime(3, {1, 4}).ToSeconds(), 0.75);
  EXPECT_EQ(MediaTime(3, {1, 0}).ToMicroseconds(), 0);
  EXPECT_EQ(MediaTime(3, {0, 4}).ToSeconds(), 0.0);

  MediaTime time(0, {1, 1000});
  EXPECT_TRUE(time.SetSeconds(1.2349));
  // 1234.9 ticks are cut to 1234, not rounded to the nearest.
  EXPECT_EQ(time.Value, 1234);
  EXPECT_FALSE(time.SetSeconds(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(time.Value, 1234);

  EXPECT_TRUE(time.AssignRescaled(MediaTime(777, {2, 2000})));  // equal base: copied
  EXPECT_EQ(time.Value, 777);
  EXPECT_TRUE(time.AssignRescaled(MediaTime(-1, {1, 3})));
  EXPECT_EQ(time.Value, -334);  // -333.3 rounded down
  EXPECT_FALSE(time.AssignRescaled(MediaTime(5, {1, 0})));
  EXPECT_EQ(time.Value, -334);

  EXPECT_TRUE(time.SetFromSampleCounter(SampleCounter(44101, 44100)));
  // 44101 samples last 1000.02 ms. The result is 1000, so this direction does not round up as
  // ToMicroseconds does.
  EXPECT_EQ(time.Value, 1000);
  EXPECT_FALSE(time.SetFromSampleCounter(SampleCounter(5, 0)));
  EXPECT_EQ(time.Value, 1000);

  // A default MediaTime has no valid base, so there is no unit to convert into.
  MediaTime invalid;
  EXPECT_FALSE(invalid.SetSeconds(1.0));
  EXPECT_FALSE(invalid.SetFromSampleCounter(SampleCounter(1, 8000)));
  time.Clear();
  EXPECT_EQ(time.Value, 0);
  EXPECT_FALSE(time.Base.IsValid());
}

}  // namespace
}  // namespace media
