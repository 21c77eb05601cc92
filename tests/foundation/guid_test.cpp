/*
 * Checks the text form of GUIDs and what freshly made ones carry. CountingBytes gives a GUID whose
 * bytes equal their indexes, so a text or a parse shows where each byte went. The parsing tests
 * look at the result, the stop position and, where texts are accepted or end early, the bytes. The
 * tests of made GUIDs take the bytes apart again, with GuidCounter for the counter and two clock
 * readings as limits for the time.
 */
#include "foundation/host/guid.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/time/system_file_time.h"

namespace {

Guid CountingBytes() {
  Guid guid;
  for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(i);
  return guid;
}

// The counter has 14 bits: the low six of byte 8 above the eight of byte 9. The top two bits of
// byte 8 are fixed and masked off, so bytes 0x81 and 0x05 give 0x105.
uint32_t GuidCounter(const Guid& guid) { return (guid[8] & 0x3Fu) << 8 | guid[9]; }

TEST(GuidTextTest, WritesGroupsInByteOrderOfTheTextForm) {
  wchar_t buffer[GuidTextLength() + 1];
  wmemset(buffer, L'#', GuidTextLength() + 1);
  EXPECT_EQ(GuidToText(CountingBytes(), buffer), buffer);
  EXPECT_EQ(std::wstring(buffer), L"03020100-0504-0706-08090A0B0C0D0E0F");
  EXPECT_EQ(GuidTextLength(), 35u);
  EXPECT_EQ(GuidToText(CountingBytes()), L"03020100-0504-0706-08090A0B0C0D0E0F");
}

TEST(GuidTextTest, ParsesTextForms) {
  const Guid counting = CountingBytes();
  Guid commonForm = counting;  // the fifth group of the 36-character form is read reversed
  for (int i = 0; i < 6; ++i) commonForm[10 + i] = static_cast<uint8_t>(15 - i);
  Guid twoGroups{};
  for (int i = 0; i < 6; ++i) twoGroups[i] = static_cast<uint8_t>(i);

  struct Case {
    std::wstring text;
    bool ok;
    size_t stop;
    Guid bytes;
  };
  const Case cases[] = {
      {L"03020100-0504-0706-08090A0B0C0D0E0F", true, 35, counting},
      {L"03020100-0504-0706-08090a0b0c0d0e0f", true, 35, counting},
      {L"03020100-0504-0706-08090A0B0C0D0E0F}", true, 35, counting},  // stops once full
      {L"03020100-0504-0706-0809-0A0B0C0D0E0F", true, 36, commonForm},
      {L"03020100-0504", false, 13, twoGroups},
      {L"", false, 0, Guid{}},
  };
  for (const Case& c : cases) {
    Guid guid;
    // No case expects 0xEE, so the short and empty texts prove that bytes not read are set to
    // zero; 999 likewise proves that the stop is written on failure too.
    guid.fill(0xEE);
    size_t stop = 999;
    EXPECT_EQ(GuidFromText(guid, c.text, &stop), c.ok) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(stop, c.stop) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(guid, c.bytes) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(GuidTextTest, RejectsBadTextAtTheFaultyPair) {
  struct Case {
    std::wstring text;
    size_t stop;
  };
  // The stop is the index where the failing pair begins: in 0302010 three pairs are read, and the
  // lone digit at index 6 is reported.
  const Case cases[] = {
      {L"03020100-05G4-0706-08090A0B0C0D0E0F", 11},  // not a digit
      {L"03020100--0706-08090A0B0C0D0E0F", 9},       // empty group
      {L"-3020100-0504-0706-08090A0B0C0D0E0F", 0},   // empty first group
      {L"0302010", 6},                               // half a pair at the end
      {L"{03020100-0504-0706-08090A0B0C0D0E0F}", 0},
      {L"03020100 0504 0706 08090A0B0C0D0E0F", 8},
  };
  for (const Case& c : cases) {
    Guid guid;
    size_t stop = 999;
    EXPECT_FALSE(GuidFromText(guid, c.text, &stop)) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(stop, c.stop) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(MakeGuidTest, CarriesTimeCounterAndVersionBits) {
  uint64_t before = 0;
  GetSystemFileTime(before);
  Guid first;
  Guid second;
  MakeGuid(first);
  MakeGuid(second);
  uint64_t after = 0;
  GetSystemFileTime(after);

  // Made in a row, even within one clock tick: the counter in bytes 8 and 9 moves on by one.
  EXPECT_NE(std::make_pair(first[8], first[9]), std::make_pair(second[8], second[9]));
  // The mask keeps the expectation right across the wrap, where 0x3FFF is followed by 0.
  EXPECT_EQ(GuidCounter(second), (GuidCounter(first) + 1) & 0x3FFF);

  for (const Guid& guid : {first, second}) {
    EXPECT_EQ(guid[6] & 0xF0, 0x40);
    EXPECT_EQ(guid[8] & 0xC0, 0x80);
    // Whole seconds of the system time come back from bytes 0 to 7.
    uint64_t t = 0;
    // The time is rebuilt from its highest byte down. Byte 6 gives only its low four bits, since
    // the high four hold the version, which leaves 60 bits of 100-nanosecond units.
    for (int i : {6, 7, 4, 5, 0, 1, 2, 3}) t = t << 8 | (i == 6 ? guid[i] & 0x0F : guid[i]);
    EXPECT_GE(t / 10000000, before / 10000000);
    EXPECT_LE(t / 10000000, after / 10000000);
  }
}

TEST(MakeGuidTest, GuidsFromManyThreadsAreDistinct) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<Guid>> made(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The outer vector has its full size before any thread starts and each thread fills only its
    // own list, so no lock is needed; i is captured by value because the loop goes on changing it.
    threads.emplace_back([&made, i] {
      made[i].resize(kPerThread);
      for (Guid& guid : made[i]) MakeGuid(guid);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<Guid> all;
  for (const auto& list : made) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(MakeGuidTest, TextAndShortIdDescribeTheGuidMade) {
  Guid guid;
  const std::wstring text = MakeGuidText(&guid);
  EXPECT_EQ(text, GuidToText(guid));
  Guid parsed;
  EXPECT_TRUE(GuidFromText(parsed, text));
  EXPECT_EQ(parsed, guid);
  EXPECT_EQ(MakeGuidText().size(), GuidTextLength());

  // Leading zeros are kept: over 500 ids about 30 start with a zero digit.
  for (int i = 0; i < 500; ++i) {
    uint32_t value = 0;
    const std::wstring id = MakeShortId(&guid, &value);
    uint32_t sum = 0;
    for (int word = 0; word < 4; ++word) {
      // The short id is the sum of the four big-endian words, wrapping at 32 bits: bytes 0 to 15
      // would give 0x181C2024. The cast keeps a top byte of 0x80 or more out of the sign bit.
      sum += static_cast<uint32_t>(guid[4 * word]) << 24 | guid[4 * word + 1] << 16 |
             guid[4 * word + 2] << 8 | guid[4 * word + 3];
    }
    ASSERT_EQ(value, sum);
    wchar_t expected[16];
    swprintf(expected, 16, L"%08X", sum);
    ASSERT_EQ(id, expected);
  }
  EXPECT_EQ(MakeShortId().size(), 8u);
}

}  // namespace
