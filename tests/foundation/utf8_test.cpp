/*
 * Checks the conversions between UTF-8, wide strings and UTF-16, where a wide character holds a
 * whole code point. Decoding is tried both into a new string and into the caller's storage, and
 * must agree. The rules for bad input differ by direction: Utf8ToWide replaces bytes, WideToUtf8
 * gives an empty string, and WideToUtf16 replaces the one character.
 */
#include "foundation/text/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8ToWide, DecodesValidAndFallsBackByteByByteOnInvalidInput) {
  struct Case {
    std::string input;
    std::wstring expected;
  };
  // One bad byte changes how the whole text is read: ASCII stays and each other byte becomes '?'.
  // So "\xC3\xA9\xFF" gives three question marks, although its first two bytes alone would decode
  // to one character.
  const Case cases[] = {
      {"", L""},
      {"plain ascii text that is longer than eight bytes", L"plain ascii text that is longer than eight bytes"},
      {"caf\xC3\xA9", L"caf\u00E9"},
      {"\xE2\x82\xAC 5", L"\u20AC 5"},
      {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"\xF4\x8F\xBF\xBF", std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
      // An encoded surrogate is one unit.
      {"\xED\xA0\x80", std::wstring(1, static_cast<wchar_t>(0xD800))},
      {"\xED\xBF\xBFz", std::wstring(1, static_cast<wchar_t>(0xDFFF)) + L"z"},
      // Invalid: the whole text byte by byte.
      {"a\xFF" "b", L"a?b"},
      {"\xE2\x82", L"??"},
      {"x\xE2\x82", L"x??"},
      {"\x80", L"?"},
      {"\xC3(", L"?("},
      {"\xC3\xA9\xFF", L"???"},
      {"0123456789abcdef\xFE", L"0123456789abcdef?"},
      // Overlong forms are refused.
      {"\xC0\xAF", L"??"},
      {"\xC1\xBF", L"??"},
      {"\xE0\x80\xAF", L"???"},
      {"\xF0\x82\x82\xAC", L"????"},
      // Above U+10FFFF, and five-byte leads.
      {"\xF4\x90\x80\x80", L"????"},
      {"\xF8\x88\x80\x80\x80", L"?????"},
      {std::string("nul\0inside", 10), std::wstring(L"nul\0inside", 10)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.input), c.expected) << testing::PrintToString(c.input);
    // The same into the caller's storage, which has room for a unit per byte.
    std::wstring into(c.input.size(), L'#');
    // The return value is the number of units written; cutting the string to it removes the '#'
    // fill left over when characters took several bytes.
    into.resize(Utf8ToWideInto(c.input, into.data()));
    EXPECT_EQ(into, c.expected) << testing::PrintToString(c.input);
  }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  std::wstring all;
  size_t expectedBytes = 0;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values, so they are left out here.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      continue;
    }
    all.push_back(static_cast<wchar_t>(cp));
    expectedBytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  const std::string encoded = WideToUtf8(all);
  EXPECT_EQ(encoded.size(), expectedBytes);
  // Compared with == inside EXPECT_TRUE, so that a mismatch does not print two strings of over a
  // million characters.
  EXPECT_TRUE(Utf8ToWide(encoded) == all);
}

TEST(WideToUtf8, EncodesSurrogatesAsThreeBytesAndFailsAboveRange) {
  EXPECT_EQ(WideToUtf8(L"a\u00E9\u20AC"), "a\xC3\xA9\xE2\x82\xAC");
  const std::wstring surrogate(1, static_cast<wchar_t>(0xDC00));
  EXPECT_EQ(WideToUtf8(surrogate), "\xED\xB0\x80");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(surrogate)), surrogate);
  std::wstring tooLarge = L"ok";
  tooLarge.push_back(static_cast<wchar_t>(0x110000));
  // One character above 0x10FFFF empties the whole result; the valid "ok" before it is not kept.
  EXPECT_EQ(WideToUtf8(tooLarge), "");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(-1))), "");
}

TEST(WideToUtf16, SplitsSupplementaryCharactersIntoPairs) {
  std::wstring text = L"A\u00E9";
  text.push_back(static_cast<wchar_t>(0x1F600));
  text.push_back(static_cast<wchar_t>(0x110000));
  // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00. The value out of range becomes 0xFFFD.
  EXPECT_EQ(WideToUtf16(text), std::u16string(u"A\u00E9\xD83D\xDE00\xFFFD"));
}

}  // namespace
