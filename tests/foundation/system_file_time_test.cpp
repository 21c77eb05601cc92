/*
 * Checks the conversion of file times, counted in 100 ns units from 1601, to seconds and
 * nanoseconds since 1970, and compares the present file time with time().
 */
#include "foundation/time/system_file_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>

namespace {

TEST(SystemFileTime, FileTimes) {
  constexpr uint64_t k1970 = 116444736000000000ull;
  struct Case {
    uint64_t fileTime;
    int32_t seconds;
    int32_t nanoseconds;
  };
  // Before 1970 both parts are negative: 1.5 seconds earlier gives -1 and -500000000, not -2 and
  // +500000000.
  const Case cases[] = {
      {k1970, 0, 0},
      {k1970 + 1, 0, 100},
      {k1970 + 15000000, 1, 500000000},
      {k1970 - 15000000, -1, -500000000},
      // Past January 2038 only the low 32 bits of the seconds are kept.
      {k1970 + (1ull << 31) * 10000000, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    const fs::FileTime t = FileTimeToUnixTime(c.fileTime);
    EXPECT_EQ(t.seconds, c.seconds) << c.fileTime;
    EXPECT_EQ(t.nanoseconds, c.nanoseconds) << c.fileTime;
  }
  uint64_t now = 0;
  ASSERT_TRUE(GetSystemFileTime(now));
  const int64_t unixNow = static_cast<int64_t>(std::time(nullptr));
  // The two clocks are read one after the other, hence the tolerance of two seconds.
  EXPECT_NEAR(static_cast<double>((now - k1970) / 10000000), static_cast<double>(unixNow), 2.0);
}

}  // namespace
