/*
 * Checks two families of number writers: the first returns the start of a NUL-terminated text, the
 * second writes bare digits and returns the position just past them.
 */
#include "foundation/text/digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Digits, Writers) {
  wchar_t buffer[32];
  EXPECT_EQ(WriteDecimal(buffer, 0), buffer);
  EXPECT_STREQ(buffer, L"0");
  EXPECT_STREQ(WriteDecimal(buffer, UINT32_MAX), L"4294967295");
  EXPECT_STREQ(WriteDecimal64(buffer, UINT64_MAX), L"18446744073709551615");
  EXPECT_STREQ(WriteInt64Decimal(buffer, INT64_MIN), L"-9223372036854775808");
  EXPECT_STREQ(WriteInt64Decimal(buffer, -7), L"-7");
  EXPECT_STREQ(WriteInt64Decimal(buffer, 42), L"42");
  EXPECT_STREQ(WriteHex32(buffer, 0xB7), L"000000B7");
  EXPECT_STREQ(WriteHex32(buffer, 0xDEADBEEF), L"DEADBEEF");

  // The '#' filler shows that no terminator follows the digits: 305 leaves five fillers, and
  // 1234567 overwrites seven places and leaves one.
  std::wstring text(8, L'#');
  wchar_t* end = WriteDecimalDigits(text.data(), 305);
  EXPECT_EQ(end - text.data(), 3);
  EXPECT_EQ(text, L"305#####");
  end = WriteDecimalDigits64(text.data(), 1234567);
  EXPECT_EQ(end - text.data(), 7);
  EXPECT_EQ(text, L"1234567#");
}

}  // namespace
