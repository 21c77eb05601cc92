/*
 * Checks the broken-down date and time value: its conversion to days and seconds, its text writers
 * and parsers, and the setters that fill it from the clock. Expected values are built with
 * MakeUnpacked and compared as whole objects, so a field changed by mistake is noticed as well as
 * a wrong one. The last test covers the separate functions that turn a tick count into local time
 * text. Tests that need the current time install a manual clock at kInstant.
 */
#include "foundation/time/unpacked_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>

#include "foundation/time/clock.h"
#include "foundation/time/local_time.h"
#include "support/unpacked_values.h"

namespace {

using test_support::MakeUnpacked;

// Compares the raw bytes, so fields a test does not mention count too, such as day_of_week.
bool SameFields(const UnpackedValue& a, const UnpackedValue& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(UnpackedValue, DateAsInteger) {
  struct Case {
    int y, m, d;
    uint32_t days;
  };
  // The rows sit on both sides of leap days. 2000 has a 29 February and 2100 has none: from
  // 2099-12-31, day 47481, it is 1 + 31 + 28 = 60 days to 2100-03-01, day 47541.
  const Case cases[] = {
      {1970, 1, 1, 0},     {1970, 3, 1, 59},      {1972, 2, 29, 789},   {1972, 3, 1, 790},
      {2000, 2, 29, 11016}, {2000, 3, 1, 11017}, {2099, 12, 31, 47481}, {2100, 3, 1, 47541},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeUnpacked(c.y, c.m, c.d).GetDateAsInteger(), c.days) << c.y << "-" << c.m << "-" << c.d;
  }
  // One whole day is 86400 seconds and 01:02:03 is 3600 + 120 + 3 = 3723; the 999 milliseconds are
  // dropped, not rounded up.
  EXPECT_EQ(MakeUnpacked(1970, 1, 2, 1, 2, 3, 999).GetSecondsSince1970(), 86400u + 3723u);

  // Caught by hand because the text of the exception is checked as well as its type.
  try {
    MakeUnpacked(1969, 12, 31).GetDateAsInteger();
    FAIL() << "1969 gave a day number";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "UnpackedValue::GetDateAsInteger() : year must not be less 1970");
  }
  // Each of these has a month or day that does not exist. 2100-02-29 is among them because a
  // century year is a leap year only when 400 divides it.
  for (const UnpackedValue& bad : {MakeUnpacked(2024, 13, 1), MakeUnpacked(2024, 0, 1), MakeUnpacked(2023, 2, 29),
                                   MakeUnpacked(2024, 4, 31), MakeUnpacked(2024, 1, 0), MakeUnpacked(2100, 2, 29)}) {
    EXPECT_THROW(bad.GetDateAsInteger(), std::invalid_argument) << bad.month << "/" << bad.day;
  }
}

TEST(UnpackedValue, Writers) {
  const UnpackedValue v = MakeUnpacked(2024, 3, 5, 6, 7, 8, 45);
  struct Case {
    const wchar_t* expected;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    wchar_t* (*write)(const UnpackedValue&, wchar_t*);
  };
  // A separator of 0 leaves the separator out. For the time it also leaves out the milliseconds:
  // ':' gives "06:07:08.045" but 0 gives "060708".
  const Case cases[] = {
      {L"2024-03-05", [](const UnpackedValue& u, wchar_t* b) { return u.WriteDate(b, L'-'); }},
      {L"20240305", [](const UnpackedValue& u, wchar_t* b) { return u.WriteDate(b, 0); }},
      {L"06:07:08.045", [](const UnpackedValue& u, wchar_t* b) { return u.WriteTime(b, L':'); }},
      {L"060708", [](const UnpackedValue& u, wchar_t* b) { return u.WriteTime(b, 0); }},
      {L"2024/03/05 06:07:08.045",
       [](const UnpackedValue& u, wchar_t* b) { return u.WriteDateTime(b, L'/', L':', L' '); }},
      {L"20240305T060708",
       [](const UnpackedValue& u, wchar_t* b) { return u.WriteDateTime(b, 0, 0, L'T'); }},
      {L"20240305-060708", [](const UnpackedValue& u, wchar_t* b) { return u.WriteCompactDateTime(b); }},
  };
  for (const Case& c : cases) {
    wchar_t buf[32];
    wchar_t* end = c.write(v, buf);
    EXPECT_STREQ(buf, c.expected);
    // Writers return the position of the terminating null, so a caller can go on writing from
    // there.
    EXPECT_EQ(static_cast<size_t>(end - buf), std::wcslen(c.expected)) << c.expected;
  }

  char a[32];
  EXPECT_EQ(v.WriteDateA(a, '.'), a + 10);
  EXPECT_STREQ(a, "2024.03.05");
  EXPECT_EQ(v.WriteTimeA(a, 0), a + 6);
  EXPECT_STREQ(a, "060708");
  // 10 characters of date, 1 between and 12 of time make 23.
  EXPECT_EQ(v.WriteDateTimeA(a, '-', '-', '_'), a + 23);
  EXPECT_STREQ(a, "2024-03-05_06-07-08.045");
}

TEST(UnpackedValue, ParsersAcceptTheirFormAndExistingDatesOnly) {
  struct Case {
    const wchar_t* text;
    bool ok;
  };
  // Text after a complete date is ignored, but the date itself needs its full width: "2024-2-01"
  // fails although the day exists.
  const Case dates[] = {
      {L"2024-02-29", true},  {L"2024-02-29 and more", true}, {L"2023-02-29", false},
      {L"2024-13-01", false}, {L"2024-00-10", false},         {L"2024-04-31", false},
      {L"2024/02/01", false}, {L"2024-2-01", false},          {L"2024-02-0", false},
      {L"", false},
  };
  for (const Case& c : dates) {
    UnpackedValue v = MakeUnpacked(1999, 9, 9, 9, 9, 9, 9);
    // A failed parse must leave the value as it was, even when the fault comes after fields that
    // were already read.
    const UnpackedValue before = v;
    EXPECT_EQ(v.ParseDate(c.text, L'-'), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(SameFields(v, before)) << c.text;
    }
  }
  // The milliseconds are required with all three digits, so "12:00:00" and "12:00:00.00" both
  // fail.
  const Case times[] = {
      {L"23:59:59.999", true}, {L"00:00:00.000x", true}, {L"24:00:00.000", false},
      {L"12:60:00.000", false}, {L"12:00:60.000", false}, {L"12:00:00", false},
      {L"12:00:00.00", false},  {L"12-00-00.000", false},
  };
  for (const Case& c : times) {
    UnpackedValue v = MakeUnpacked(1999, 9, 9, 9, 9, 9, 9);
    const UnpackedValue before = v;
    EXPECT_EQ(v.ParseTime(c.text, L':'), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_TRUE(SameFields(v, before)) << c.text;
    }
  }

  // A parser sets only the fields it reads.
  UnpackedValue v = MakeUnpacked(1999, 9, 9, 9, 9, 9, 9);
  ASSERT_TRUE(v.ParseTime(L"06:07:08.045", L':'));
  EXPECT_TRUE(SameFields(v, MakeUnpacked(1999, 9, 9, 6, 7, 8, 45)));
  // Despite its name this reads the time too, and it ignores the ".zip" that follows, so a file
  // name can be passed as it is.
  ASSERT_TRUE(v.ParseCompactDate(L"20240305-060708.zip"));
  EXPECT_TRUE(SameFields(v, MakeUnpacked(2024, 3, 5, 6, 7, 8, 45)));
  // The first text is one digit short of a date, the second has a month 13.
  EXPECT_FALSE(v.ParseCompactDate(L"2024035"));
  EXPECT_FALSE(v.ParseCompactDate(L"20241305"));

  // What the writer writes, the parser reads back; half a date-time changes nothing.
  wchar_t text[32];
  MakeUnpacked(2031, 12, 31, 23, 58, 57, 6).WriteDateTime(text, L'/', L':', L' ');
  UnpackedValue parsed;
  ASSERT_TRUE(parsed.ParseDateTime(text, L'/', L':'));
  EXPECT_TRUE(SameFields(parsed, MakeUnpacked(2031, 12, 31, 23, 58, 57, 6)));
  // The date half is good and the hour is not; the date must not be stored before the time is
  // known to be good. The next text fails on the 'T', where a blank is required.
  EXPECT_FALSE(parsed.ParseDateTime(L"2032/01/01 25:00:00.000", L'/', L':'));
  EXPECT_FALSE(parsed.ParseDateTime(L"2032/01/01T10:00:00.000", L'/', L':'));
  EXPECT_TRUE(SameFields(parsed, MakeUnpacked(2031, 12, 31, 23, 58, 57, 6)));

  // The form alone: values as they stand, but every digit and separator where it belongs.
  ASSERT_TRUE(parsed.ParseDateTimeForm(L"2032/13/45 25:61:99.999", L'/', L':'));
  // Nothing is checked for range here, so month 13 and hour 25 arrive unchanged.
  EXPECT_TRUE(SameFields(parsed, MakeUnpacked(2032, 13, 45, 25, 61, 99, 999)));
  for (const wchar_t* broken : {L"2032/01/0x 10:00:00.000", L"2032-01-01 10:00:00.000", L"2032/01/01 10:00:00,000"}) {
    EXPECT_FALSE(parsed.ParseDateTimeForm(broken, L'/', L':')) << broken;
  }
  EXPECT_TRUE(SameFields(parsed, MakeUnpacked(2032, 13, 45, 25, 61, 99, 999)));
}

// 2024-03-05 06:07:08.123 UTC, a Tuesday.
constexpr int64_t kInstant = 1'709'618'828LL * 10'000'000 + 1'234'567;

TEST(UnpackedValue, SettersReadTheClockInForce) {
  foundation::ManualClock clock(kInstant);
  foundation::ScopedClock scope(clock);
  UnpackedValue utc;
  utc.SetSystemTime();
  UnpackedValue expected = MakeUnpacked(2024, 3, 5, 6, 7, 8, 123);
  // SetSystemTime fills the weekday as well, 2 for this Tuesday, and SameFields would report a
  // difference without it.
  expected.day_of_week = 2;
  EXPECT_TRUE(SameFields(utc, expected));

  UnpackedValue local;
  local.SetLocalTime();
  const time_t t = 1'709'618'828;
  std::tm tm{};
  // The expected local fields come from the C library, so the test holds in whatever time zone it
  // runs.
  localtime_r(&t, &tm);
  EXPECT_EQ(local.hour, tm.tm_hour);
  EXPECT_EQ(local.day, tm.tm_mday);
  // kInstant is 1,234,567 ticks past the second, which is 123.4567 ms, cut to 123.
  EXPECT_EQ(local.milliseconds, 123);

  local.Clear();
  EXPECT_TRUE(SameFields(local, UnpackedValue{}));
}

TEST(LocalTimeText, WritesLocalTimeWithMilliseconds) {
  const time_t t = 1'709'618'828;
  std::tm tm{};
  localtime_r(&t, &tm);
  wchar_t expected[64];
  std::wcsftime(expected, 64, L"%Y/%m/%d %H:%M:%S", &tm);

  std::wostringstream out;
  // Taking off 1,000,000 ticks, 100 ms, leaves 23.4567 ms in the same second, so the output needs
  // a leading zero: ".023".
  WriteTmWithMilliseconds(TicksToLocalTmMs(kInstant - 1'000'000, L"%Y/%m/%d %H:%M:%S"), out);
  EXPECT_EQ(out.str(), std::wstring(expected) + L".023");
  // The zero fill stays set on the stream, so a caller that pads later output gets zeros unless it
  // sets its own fill.
  EXPECT_EQ(out.fill(), L'0');

  std::wcsftime(expected, 64, L" at %T", &tm);
  std::wostringstream plain;
  // TicksToLocalTm carries no milliseconds, so the same writer adds no fraction.
  WriteTmWithMilliseconds(TicksToLocalTm(kInstant, L" at %T"), plain);
  EXPECT_EQ(plain.str(), expected);

  // Within the first second after 1970 (and "no time", 0) nothing is written.
  std::wostringstream none;
  WriteTmWithMilliseconds(TicksToLocalTmMs(9'999'999, L"%T"), none);
  WriteTmWithMilliseconds(TicksToLocalTmMs(0, L"%T"), none);
  // A null format also writes nothing, even for a valid time.
  WriteTmWithMilliseconds(TicksToLocalTm(kInstant, nullptr), none);
  EXPECT_EQ(none.str(), L"");
}

}  // namespace
