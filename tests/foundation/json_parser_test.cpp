/*
 * Tests JSON reading at three levels: the parser fed by character or by text, the builder that
 * turns its events into a value tree, and the functions that parse whole texts, UTF-8 bytes and
 * files. The parser reports errors by number and hands them to the builder, which throws them as
 * exceptions; parsing a whole text turns that into a false result. Most tests go through two
 * helpers, one returning the error code and one the parsed value. The rest drive a parser or
 * builder directly to check state kept between calls, which lasts until a reset.
 */
#include "foundation/json/json_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_parsing_builder.h"
#include "foundation/text/utf8.h"
#include "support/temp_folder.h"

namespace {

using JSON::Value;
using JSON::ValueType;

// Parses the text with the end mark and returns the parser's error code (0 on success).
int32_t ErrorCodeOf(std::wstring_view text) {
  // The builder keeps the address of the target and the parser that of the builder, so they are
  // declared in this order and destroyed in reverse.
  Value target;
  JSON::ParsingBuilder builder(&target);
  JSON::Parser parser(&builder);
  const bool ok = parser.ParseText(text, true);
  // Result and code must agree: false always comes with a nonzero code, and true with 0.
  EXPECT_EQ(ok, parser.GetErrorCode() == 0) << std::wstring(text).c_str();
  return parser.GetErrorCode();
}

Value Parsed(std::wstring_view text) {
  Value v;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. After a failed parse the caller still gets whatever the value
  // holds.
  EXPECT_TRUE(JSON::ParseText(text, v)) << std::wstring(text).c_str();
  return v;
}

TEST(JsonParserTest, ErrorCodesOfBadTexts) {
  // The code depends on where the parser stood, not just on the offending character. "[1" ends
  // inside a number and gives 20, but "[1 " has finished the number, waits for a separator and
  // gives 4. "{" alone gives 6, as a key is due, and a text cut inside an escape gives 10 rather
  // than 19. Only one byte-order mark is skipped, so a second one is refused as the start of a
  // value.
  const struct {
    const wchar_t* text;
    int32_t code;
  } cases[] = {
      {L"", 1},
      {L"  ", 1},
      {L"[1,]", 1},
      {L"[,1]", 1},
      {L"T", 1},
      {L"\uFEFF\uFEFF1", 1},
      {L"[1}", 3},
      {L"[true}", 4},
      {L"[1 ", 4},
      {L"[1 2]", 4},
      {L"{\"a\":1]", 5},
      {L"{", 6},
      {L"{\"a\":1,}", 6},
      {L"{1:2}", 6},
      {L"{\"a\" 1}", 7},
      {L"{\"a\":1 \"b\":2}", 8},
      {L"\"a\tb\"", 9},
      {L"\"a\nb\"", 9},
      {L"\"\x01\"", 9},
      {L"\"\\x\"", 10},
      {L"\"\\u12G4\"", 10},
      {L"-", 11},
      {L"1.", 11},
      {L"1.e5", 11},
      {L"1e", 11},
      {L"1e+", 11},
      {L"-a", 11},
      {L"01", 15},
      {L"1.2.3", 15},
      {L"1x", 15},
      {L"[1x]", 15},
      {L"1,", 16},
      {L"fals", 17},
      {L"nul", 17},
      {L"tru", 17},
      {L"tr", 17},
      {L"trUe", 17},
      {L"1]", 18},
      {L"1}", 18},
      {L"\"abc", 19},
      {L"[\"a\\u", 10},
      {L"[1", 20},
      {L"{\"a\":1", 20},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorCodeOf(c.text), c.code) << std::wstring(c.text).c_str();
}

TEST(JsonParserTest, ErrorsReachTheBuilderAsTheirTexts) {
  Value target;
  JSON::ParsingBuilder builder(&target);
  JSON::Parser parser(&builder);
  // Fed one character at a time, the parser lets the builder's exception reach the caller, unlike
  // the whole-text call, which returns false.
  EXPECT_TRUE(parser.PutChar('['));
  try {
    parser.PutChar('}');
    FAIL() << "no exception";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "value expected");
  }
  EXPECT_TRUE(parser.HasError());
  EXPECT_FALSE(parser.PutChar(']'));  // stays in error until Reset
  // The reset must also let the builder start over: the failed run had already opened an array,
  // yet the next text is accepted as a new root in the same target.
  parser.Reset();
  EXPECT_EQ(parser.GetErrorCode(), 0);
  EXPECT_TRUE(parser.ParseText(L"[]", true));
  EXPECT_EQ(target.ArraySize(), 0u);

  EXPECT_STREQ(JSON::ParserErrorText(0), "no error");
  EXPECT_STREQ(JSON::ParserErrorText(20), "unclosed/missing brace or bracket");
  // Numbers outside the table, on either side, share one fallback text. The code for excessive
  // nesting is 21 and so reads this way too.
  EXPECT_STREQ(JSON::ParserErrorText(21), "unidentified parser error");
  EXPECT_STREQ(JSON::ParserErrorText(-1), "unidentified parser error");
}

TEST(JsonParserTest, NumbersReadAsIntegersOrDoubles) {
  EXPECT_EQ(Parsed(L"9223372036854775807").GetInt64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Parsed(L"-9223372036854775808").GetInt64(), std::numeric_limits<int64_t>::min());
  // A point or an exponent makes a number a Double; without them it is an Integer if it fits. So
  // "-0" loses its sign as the integer 0, while "-0.0" keeps it.
  const Value minusZero = Parsed(L"-0");
  EXPECT_EQ(minusZero.GetType(), ValueType::Integer);
  EXPECT_EQ(minusZero.GetInt64(), 0);
  const Value minusZeroDouble = Parsed(L"-0.0");
  EXPECT_EQ(minusZeroDouble.GetType(), ValueType::Double);
  EXPECT_TRUE(std::signbit(minusZeroDouble.GetDouble()));
  // All six spell 100000, and none may become an Integer although the value is whole.
  for (const wchar_t* text : {L"1e5", L"1E+5", L"1e+5", L"100000.0", L"1.00000e5", L"0.000001e11"}) {
    const Value v = Parsed(text);
    EXPECT_EQ(v.GetType(), ValueType::Double) << text;
    EXPECT_EQ(v.GetDouble(), 100000.0) << text;
  }
  EXPECT_EQ(Parsed(L"1e5-").GetDouble(), 1e-5);  // the sign may follow the exponent digits
  EXPECT_EQ(Parsed(L"1e0").GetType(), ValueType::Double);
  EXPECT_EQ(Parsed(L"1").GetType(), ValueType::Integer);
  EXPECT_EQ(Parsed(L" [ 1 , -2 ] ").At(1).GetInt64(), -2);
}

TEST(JsonParserTest, DoublesAreCorrectlyRounded) {
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and the tie goes to the even one,
  // ending in 992. A 1 in the twentieth decimal place lifts it past the half, so it must round up
  // to 994. Other rows sit at the edges of the range: the smallest subnormal, the largest finite
  // double and values that underflow to zero.
  const struct {
    const wchar_t* text;
    double expected;
  } cases[] = {
      {L"0.3", 0.3},
      {L"0.7", 0.7},
      {L"3.14159", 3.14159},
      {L"1e23", 1e23},
      {L"-2.5e-5", -2.5e-5},
      {L"9007199254740993.0", 9007199254740992.0},
      {L"9007199254740993.00000000000000000001", 9007199254740994.0},
      {L"2.2250738585072011e-308", 2.2250738585072011e-308},
      {L"4.9406564584124654e-324", 4.9406564584124654e-324},
      {L"1.7976931348623157e308", 1.7976931348623157e308},
      {L"0.1e-2", 0.001},
      {L"123456789012345678.9", 123456789012345678.9},
      {L"0.000000000000000000000000000000000000000001", 1e-42},
      {L"1e-400", 0.0},
      {L"0.0001e-400", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.text).GetDouble(), c.expected) << c.text;
  // Overflow is not a parse error: the text is accepted and the value is infinite. Underflow keeps
  // the sign, giving -0.0.
  EXPECT_TRUE(std::isinf(Parsed(L"1e400").GetDouble()));
  EXPECT_TRUE(std::isinf(Parsed(L"-123.5e999999999").GetDouble()));
  EXPECT_TRUE(std::signbit(Parsed(L"-1e-999").GetDouble()));
  // A long run of zeros in the fraction.
  EXPECT_EQ(Parsed(L"1." + std::wstring(5000, L'0') + L"1").GetDouble(), 1.0);
  // The 1 stands at the 301st decimal place, so the value is 1e-301 times 1e300, or 0.1. The zeros
  // and the exponent have to be combined before scaling, since either alone is close to the limits
  // of a double.
  EXPECT_EQ(Parsed(L"0." + std::wstring(300, L'0') + L"1e300").GetDouble(), 0.1);
}

// JSON sets no limit on a number's digits: any length reads as the nearest double, exactly as
// the C library's strtod reads the same text; an integer that fits 64 bits stays an integer.
TEST(JsonParserTest, NumbersOfAnyLengthReadAsStrtodReadsThem) {
  // Twenty digits already exceed the int64_t maximum, which has nineteen, so even the shortest of
  // these has to become a Double.
  const std::string d20 = "12345678901234567890";
  const std::string d40 = d20 + "98765432109876543210";
  std::string d400;
  for (int i = 0; i < 10; ++i) d400 += d40;
  // Digits that end exactly halfway between two doubles, then a 1 far beyond the 800th digit:
  // only the last digit decides the rounding.
  const std::string halfway = "9007199254740993" + std::string(1000, '0');
  // The exponents are stretched as well: twenty zeros before a 5 must still mean 1e5, and an
  // exponent of 400 digits must end in infinity or zero without wrapping. The last row steps just
  // outside the int64_t range on both sides, where the type changes to Double.
  const std::vector<std::string> texts = {
      d20, "-" + d20, d40, d400, "-" + d400,
      "0." + d20, "0." + d40, "0." + d400, "-0." + d400,
      d20 + "." + d20, d40 + "." + d40, d400 + "." + d400,
      "0.12345678901234567890", "1." + std::string(19, '0') + "1",
      d20 + "e-20", d40 + "e-60", d400 + "e-700", "0." + d400 + "e-300", "0." + d40 + "e308",
      "1e" + std::string(20, '0') + "5", "1e-" + std::string(40, '0') + "3",
      "1e" + d20, "1e-" + d20, "1e" + d400, "-1e-" + d400,
      // The boundary between the smallest subnormal and zero, written out exactly.
      "2.47032822920623272088284396434110686182529901307162382212792841250337753635104375932649918180817996"
      "1898982823477228588654633283551779698981993873980053909390631503565951557022639229085839244910518443"
      "5931802849936536152500319370457678249219365623669863658480757001585769269903706311928279558551332927"
      "8343384093519780155312465972635795746227664652728272200563740064854999770965994704540208281662262378"
      "5739345073633900796776193057750674017632467360096895134053553745851666113422376667860416215968046191"
      "4467291840300530057530849048765391711386591646239524912623653881879636239373280423891018672348497668"
      "2350898633885879256283027559956575244555072551893136908362547791869486679949683240497058210285131854"
      "51396213837722826145437693412532098591327667236328125e-324",
      "9007199254740993e0", "9007199254740993.0" + std::string(900, '0') + "1", halfway + "e-1000",
      "1" + std::string(400, '0'), "9223372036854775808", "-9223372036854775809", "18446744073709551616",
  };
  for (const std::string& text : texts) {
    // strtod takes its decimal point from the current C locale, so the comparison relies on one
    // that uses a dot.
    const double expected = std::strtod(text.c_str(), nullptr);
    Value v;
    ASSERT_TRUE(JSON::ParseText(std::wstring(text.begin(), text.end()), v)) << text;
    ASSERT_EQ(v.GetType(), ValueType::Double) << text;
    const double got = v.GetDouble();
    // Comparing bytes also checks the sign of zero, which == ignores: "-1e-" with a huge exponent
    // has to give -0.0, not 0.0.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << ": " << got << " instead of " << expected;
  }
  EXPECT_EQ(Parsed(L"9223372036854775807").GetType(), ValueType::Integer);
  EXPECT_EQ(Parsed(L"-9223372036854775808").GetType(), ValueType::Integer);
}

// A number of 100 000 digits in each part reads in linear time, keeping no more than a fixed
// number of its digits.
TEST(JsonParserTest, VeryLongNumbersRead) {
  const std::string digits(100000, '7');
  // The results are infinity for the long integer and the long exponent, about 0.778 for the
  // fraction, and a negative zero for the last text, whose exponent far outweighs its digits.
  for (const std::string& text : {digits, "0." + digits, "1e" + digits, "-" + digits + "." + digits + "e-" + digits}) {
    Value v;
    ASSERT_TRUE(JSON::ParseText(std::wstring(text.begin(), text.end()), v));
    const double expected = std::strtod(text.c_str(), nullptr);
    EXPECT_EQ(v.GetDouble(), expected);
  }
}

TEST(JsonParserTest, DoublesSurviveALoadSaveCycle) {
  for (const wchar_t* text : {L"[0.3,0.7,3.14159,1e23,2.5,0.1,1.0,-0.0,1e-7,123.456]"}) {
    // The text must come back character for character. A whole double such as 1.0 keeps its ".0",
    // without which it would load as an Integer next time.
    EXPECT_EQ(Parsed(text).ToString(), text);
  }
}

TEST(JsonParserTest, ContainersAndStrings) {
  EXPECT_EQ(Parsed(L"{}").MemberCount(), 0u);
  EXPECT_EQ(Parsed(L"[]").ArraySize(), 0u);
  // The inner array must count as one element, so that an empty container is not mistaken for no
  // value.
  const Value nestedEmpty = Parsed(L"[[]]");
  ASSERT_EQ(nestedEmpty.ArraySize(), 1u);
  EXPECT_EQ(nestedEmpty.At(0).ArraySize(), 0u);
  const Value member = Parsed(L"{\"Value\":{}}");
  EXPECT_EQ(member.MemberCount(), 1u);
  EXPECT_EQ(member.GetMember(L"Value").MemberCount(), 0u);

  const Value v = Parsed(L"\uFEFF {\"b\" : [true, false, null], \"a\":\"x\\\"\\\\\\/\\b\\f\\n\\r\\t\"}");
  EXPECT_EQ(v.GetMember(L"a").GetWString(), L"x\"\\/\b\f\n\r\t");
  EXPECT_TRUE(v.GetMember(L"b").At(0).GetBool());
  EXPECT_EQ(v.GetMember(L"b").At(2).GetLiteralKind(), JSON::LiteralKind::Null);

  EXPECT_EQ(Parsed(L"\"\\u00e9\"").GetWString(), L"\u00e9");
  EXPECT_EQ(Parsed(L"\"\\u00E9\"").GetWString(), L"\u00e9");
  // An escaped surrogate pair is one character; a lone half stays as it is.
  EXPECT_EQ(Parsed(L"\"\\uD83D\\uDE00\"").GetWString(), L"\U0001F600");
  // Escapes in keys are joined in the same way as in values, so the member is found under the
  // single character.
  EXPECT_EQ(Parsed(L"{\"\\ud83d\\ude00\":1}").GetInt32Or(L"\U0001F600", 0), 1);
  // A high half has to be held until the next character shows whether it forms a pair. Here an
  // ordinary character, and below another escape, must release it unchanged. With two high halves
  // before a low one, the first is released alone and the second joins the low one.
  EXPECT_EQ(Parsed(L"\"\\uD83Dx\"").GetWString(), (std::wstring{wchar_t(0xD83D), L'x'}));
  EXPECT_EQ(Parsed(L"\"\\uD83D\\n\"").GetWString(), (std::wstring{wchar_t(0xD83D), L'\n'}));
  EXPECT_EQ(Parsed(L"\"\\uD83D\\uD83D\\uDE00\"").GetWString(), (std::wstring{wchar_t(0xD83D), L'\U0001F600'}));
  EXPECT_EQ(Parsed(L"\"\\uDE00\"").GetWString(), std::wstring(1, wchar_t(0xDE00)));
  EXPECT_EQ(Parsed(L"\"\U0001F600 \u00e9\"").GetWString(), L"\U0001F600 \u00e9");
}

TEST(JsonParserTest, RepeatedAndPlaceholderLikeKeys) {
  // The first member of a name wins. The second "a" is still parsed, including its own repeated
  // "x", but its whole subtree is dropped, which leaves three members. "temporary_key" is a name
  // like any other.
  const Value v = Parsed(L"{\"a\":1,\"a\":{\"x\":[1,2],\"x\":3},\"temporary_key\":2,\"b\":3}");
  EXPECT_EQ(v.MemberCount(), 3u);
  EXPECT_EQ(v.GetMember(L"a").GetInt32(), 1);
  EXPECT_EQ(v.GetMember(L"temporary_key").GetInt32(), 2);
  EXPECT_EQ(v.GetMember(L"b").GetInt32(), 3);
}

// The strict reading refuses what the lenient one takes silently, and says where.
TEST(JsonParserTest, StrictUtf8ParseRefusesWithItsReason) {
  // Offsets count bytes from 0. A repeated name is reported at its closing quote, where the name
  // is complete: in {"a":1,"a":2} that is byte 9. Bad UTF-8 is reported at the first byte of the
  // sequence, and errors found only when the input runs out say so instead of giving an offset.
  // The texts with a NUL need an explicit length, as a plain literal would end there.
  const struct {
    const char* name;
    std::string text;
    const wchar_t* why;
  } cases[] = {
      {"second object", "{\"a\":1}\n{\"a\":2}", L"text after the JSON value at byte 8"},
      {"text after", "[1] x", L"text after the JSON value at byte 4"},
      {"number then text", "12 3", L"text after the JSON value at byte 3"},
      {"repeated key", "{\"a\":1,\"a\":2}", L"duplicate member name \"a\" at byte 9"},
      {"repeated empty key", "{\"\":1,\"\":2}", L"duplicate member name \"\" at byte 7"},
      {"repeated nested key", "{\"v\":[{\"b\":{\"c\":1,\"c\":1}}]}", L"duplicate member name \"c\" at byte 20"},
      {"Latin-1 byte", "{\"a\":\"caf\xe9\"}", L"invalid UTF-8 at byte 9"},
      {"cut sequence", "\"\xc3", L"invalid UTF-8 at byte 1"},
      {"overlong", "\"\xc0\xaf\"", L"invalid UTF-8 at byte 1"},
      {"encoded surrogate", "\"\xed\xa0\x80\"", L"invalid UTF-8 at byte 1"},
      {"NUL inside", std::string("[1,\0 2]", 7), L"a NUL byte at byte 3"},
      {"NUL after", std::string("{}\0", 3), L"a NUL byte at byte 2"},
      {"parser error", "{\"a\":1,}", L"key string expected at byte 7"},
      {"unclosed", "{\"a\":[1", L"unclosed/missing brace or bracket at the end of the text"},
      {"empty", "", L"value expected at the end of the text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value target;
    // The old text must be replaced on failure, and the target must not show a partly built tree,
    // even for input such as {"a":[1 that fails late.
    std::wstring why = L"stale";
    EXPECT_FALSE(JSON::ParseUtf8Strict(c.text, target, why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(target.GetType(), ValueType::Undefined);
  }
}

TEST(JsonParserTest, StrictUtf8ParseTakesWhatIsExactlyOneValue) {
  Value v;
  std::wstring why = L"stale";
  // A byte-order mark before and white space after; equal keys in different objects.
  ASSERT_TRUE(JSON::ParseUtf8Strict("\xef\xbb\xbf {\"a\":{\"a\":\"\xc3\xa9\xf0\x9f\x98\x80\"},\"b\":[{\"a\":1},{\"a\":2}]} \r\n\t", v, why));
  // Success clears the reason, so a message from an earlier call cannot linger.
  EXPECT_EQ(why, L"");
  EXPECT_EQ(v.ToString(), L"{\"a\":{\"a\":\"\u00e9\U0001F600\"},\"b\":[{\"a\":1},{\"a\":2}]}");
  ASSERT_TRUE(JSON::ParseUtf8Strict("7", v, why));
  EXPECT_EQ(v.GetInt32(), 7);
  // The lenient readers keep taking what the strict one refuses.
  ASSERT_TRUE(JSON::ParseUtf8Text("{\"a\":1,\"a\":2} {", v));
  // The first "a" is kept and the stray brace after the root is not looked at.
  EXPECT_EQ(v.ToString(), L"{\"a\":1}");
}

TEST(JsonParserTest, CompleteRootEndsTheText) {
  Value v;
  // Reading stops at the closing brace, so nothing after it can cause an error.
  EXPECT_TRUE(JSON::ParseText(L"{}garbage", v));
  EXPECT_TRUE(JSON::ParseText(L"[1]\0[", v));
  // Text up to the first NUL only.
  EXPECT_TRUE(JSON::ParseText(std::wstring_view(L"7\0x", 3), v));
  EXPECT_EQ(v.GetInt32(), 7);
}

TEST(JsonParserTest, FeedingPastTheRootGivesErrorTwo) {
  Value target;
  JSON::ParsingBuilder builder(&target);
  JSON::Parser parser(&builder);
  // The blank after the closing brace is accepted, as white space may follow a finished root. Any
  // other character is error 2, which shows up here because characters are fed one by one.
  for (wchar_t c : std::wstring(L"{} ")) EXPECT_TRUE(parser.PutChar(c));
  EXPECT_TRUE(parser.IsComplete());
  EXPECT_THROW(parser.PutChar('x'), JSON::Exception);
  EXPECT_EQ(parser.GetErrorCode(), 2);
}

TEST(JsonParserTest, ParserWithoutCallbackValidatesAndStreams) {
  const auto parser = JSON::CreateParser(nullptr);
  ASSERT_NE(parser, nullptr);
  // Without the end mark the parser keeps its state between calls, so "[1," and "2]" together form
  // one array. The same first piece with the end mark fails, because a value is due after the
  // comma.
  EXPECT_TRUE(parser->ParseText(L"[1,", false));  // incomplete but not rejected
  EXPECT_FALSE(parser->IsComplete());
  EXPECT_TRUE(parser->ParseText(L"2]", true));
  EXPECT_TRUE(parser->IsComplete());
  parser->Reset();
  EXPECT_FALSE(parser->ParseText(L"[1,", true));
  EXPECT_EQ(parser->GetErrorCode(), 1);
}

TEST(JsonParserTest, BuilderStoresWideCodePointsAndRejectsOthers) {
  Value target;
  JSON::ParsingBuilder builder(&target);
  // The events are sent by hand, without a parser. The text can be read from the target before any
  // string end event, and a code point above 0xFFFF takes a single wchar_t.
  builder.OnStringBegin();
  builder.OnStringChar(0x1F600);
  builder.OnStringChar(L'a');
  EXPECT_EQ(target.GetWString(), L"\U0001F600a");
  // 0x110000 is the first number past the last Unicode code point, 0x10FFFF.
  EXPECT_THROW(builder.OnStringChar(0x110000), JSON::Exception);
  builder.Reset();
  EXPECT_EQ(target.GetType(), ValueType::Undefined);
  // The root takes one value, so a second is refused, and ending an object when none is open is
  // refused too.
  builder.OnInteger(1);
  try {
    builder.OnInteger(2);
    FAIL();
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "value already assigned");
  }
  try {
    builder.OnObjectEnd();
    FAIL();
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "stack exhausted");
  }
  // A wide character outside Unicode inside a text fails the parse.
  EXPECT_FALSE(JSON::ParseText(std::wstring{L'"', wchar_t(0x110000), L'"'}, target));
}

TEST(JsonParserTest, NestingIsBounded) {
  Value deepest;
  // 512 levels is the deepest nesting accepted; the 513th bracket is refused, as the last check
  // shows.
  EXPECT_TRUE(JSON::ParseText(std::wstring(512, L'[') + std::wstring(512, L']'), deepest));
  const std::wstring deep(100000, L'[');
  Value v;
  JSON::ParsingBuilder builder(&v);
  JSON::Parser parser(&builder);
  EXPECT_FALSE(parser.ParseText(deep, true));
  EXPECT_EQ(parser.GetErrorCode(), JSON::kNestingTooDeep);
  Value copy = v;  // the partial tree copies and dies cleanly
  // An object needs a key right after its brace, so the second "{" already fails with 6 and the
  // run never gets near the limit.
  EXPECT_EQ(ErrorCodeOf(std::wstring(513, L'{')), 6);  // keys are checked before depth
  EXPECT_EQ(ErrorCodeOf(std::wstring(513, L'[')), 21);
}

TEST(JsonParserTest, Utf8TextAndFiles) {
  Value v;
  EXPECT_TRUE(JSON::ParseUtf8Text("{\"k\":\"\xc3\xa9\xf0\x9f\x98\x80\"}", v));
  EXPECT_EQ(v.GetWStringOr(L"k", L""), L"\u00e9\U0001F600");
  // The lenient reading replaces a bad byte with "?" and succeeds, where the strict one would
  // refuse the text.
  EXPECT_TRUE(JSON::ParseUtf8Text("[\"\xff\"]", v));
  EXPECT_EQ(v.At(0).GetWString(), L"?");

  const test_support::TempFolder temp("json_parser_test");
  const std::filesystem::path& folder = temp.Path();
  const auto write = [&](const char* name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the returned path is read.
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return Utf8ToWide((folder / name).string());
  };
  EXPECT_TRUE(JSON::ParseFile(write("bom.json", "\xef\xbb\xbf{\"a\":[1,2.5]}"), v));
  EXPECT_EQ(v.ToString(), L"{\"a\":[1,2.5]}");
  // A failed read and an empty file leave the target as it was.
  EXPECT_FALSE(JSON::ParseFile(write("empty.json", ""), v));
  EXPECT_FALSE(JSON::ParseFile(Utf8ToWide((folder / "missing.json").string()), v));
  EXPECT_EQ(v.ToString(), L"{\"a\":[1,2.5]}");
  // This file can be read but its text is cut short, so only the false result is checked, not what
  // the target holds.
  EXPECT_FALSE(JSON::ParseFile(write("bad.json", "{\"a\":"), v));
}

}  // namespace
