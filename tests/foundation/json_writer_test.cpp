#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/format_double.h"
#include "foundation/json/json_object_writer.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_prefix_writer.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"

namespace {

using JSON::Value;

std::wstring Formatted(double d) {
  wchar_t buffer[kFormatDoubleBufferSize];
  wchar_t* end = FormatDouble(d, buffer);
  EXPECT_EQ(*end, L'\0');
  return std::wstring(buffer, end);
}

TEST(JsonWriterTest, DoubleTexts) {
  const struct {
    double value;
    const wchar_t* text;
  } cases[] = {
      {2.5e-5, L"0.000025"},
      {1e16, L"1e16"},
      {100.0, L"100.0"},
      {-0.0, L"-0.0"},
      {0.0, L"0.0"},
      {0.5, L"0.5"},
      {123.456, L"123.456"},
      {1.0, L"1.0"},
      {-1.5, L"-1.5"},
      {1e15, L"1000000000000000.0"},
      {12345678901234567.0, L"12345678901234568.0"},
      {0.00001, L"0.00001"},
      {1e-6, L"0.000001"},
      {1e-7, L"1e-7"},
      {1.5e-7, L"1.5e-7"},
      {1e21, L"1e21"},
      {1e23, L"1e23"},
      {0.1, L"0.1"},
      {0.3, L"0.3"},
      {1.7976931348623157e308, L"1.7976931348623157e308"},
      {5e-324, L"5e-324"},
      {-2.2250738585072014e-308, L"-2.2250738585072014e-308"},
      {std::nan(""), L"null"},
      {std::numeric_limits<double>::infinity(), L"null"},
      {-std::numeric_limits<double>::infinity(), L"null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Formatted(c.value), c.text) << c.value;
}

// The fast formatting gives the reference method's bytes at the edges of its short-decimal
// path's range and checks, and where the digit generation nearly misses a shorter text: powers
// of ten and of two, 15- and 16-digit decimals, 2^53, the extremes, and the neighbouring doubles
// of each, of both signs.
TEST(JsonWriterTest, FastFormattingGivesTheReferenceText) {
  std::vector<double> values = {0.1, 0.3, 4.35, 123.45, 0.000123, 1e-6, 999999999999999.0, 99999999999999.9,
                                123456789012345e-20, 1.00000000000001, 1.0000000000000002, 9007199254740993.0,
                                8.5e-8, 7.450580596923828e-9, 140737488355327.9, 1125899906842623.9,
                                2.2250738585072014e-308, 5e-324, 1.7976931348623157e308};
  for (int e = -30; e <= 30; ++e) values.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  for (int b = -30; b <= 55; ++b) values.push_back(std::ldexp(1.0, b));
  for (const double base : std::vector<double>(values)) {
    double down = base;
    double up = base;
    for (int step = 0; step < 2; ++step) {
      values.push_back(down = std::nextafter(down, 0.0));
      values.push_back(up = std::nextafter(up, 1e308));
    }
  }
  for (const double value : values) {
    for (const double signed_ : {value, -value}) {
      char fast[kFormatDoubleBufferSize];
      char reference[kFormatDoubleBufferSize];
      ASSERT_EQ(std::string(fast, FormatDouble(signed_, fast)),
                std::string(reference, FormatDoubleReference(signed_, reference)))
          << std::hexfloat << signed_;
    }
  }
}

// Integers at every change in their count of digits, of both signs, and the extremes.
TEST(JsonWriterTest, IntegerTexts) {
  std::vector<int64_t> values = {0, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (int64_t power = 1; power <= std::numeric_limits<int64_t>::max() / 10; power *= 10) {
    for (const int64_t v : {power - 1, power, power * 10 - 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (const int64_t v : values) {
    Value value;
    value.SetInt64(v);
    EXPECT_EQ(value.ToString(), std::to_wstring(v));
    EXPECT_EQ(value.ToUtf8(), std::to_string(v));
  }
}

TEST(JsonWriterTest, CompactSortedTextWithFixedEscapes) {
  Value v;
  v[L"b"].SetInt32(1);
  v[L"a"][0].SetString(L"q\"b\\s/\b\t\n\f\r\x01\x1f \u00e9\U0001F600");
  v[L"a"][1].SetBool(true);
  v[L"a"][2].SetNull();
  v[L"a"][3].SetBool(false);
  v[L"c"].MakeObject();
  v[L"d"].MakeArray();
  v[L"e"].SetInt64(std::numeric_limits<int64_t>::min());
  v[L"f"].SetDouble(1e16);
  v[L"\x02"].SetString(L"");
  const std::wstring expected =
      L"{\"\\u0002\":\"\",\"a\":[\"q\\\"b\\\\s\\/\\b\\t\\n\\f\\r\\u0001\\u001F \u00e9\U0001F600\",true,null,false],"
      L"\"b\":1,\"c\":{},\"d\":[],\"e\":-9223372036854775808,\"f\":1e16}";
  EXPECT_EQ(v.ToString(), expected);

  std::wstring out = L"prefix";
  EXPECT_EQ(v.Write(out), L"prefix" + expected);

  Value back;
  ASSERT_TRUE(JSON::ParseText(expected, back));
  EXPECT_EQ(back.ToString(), expected);
  EXPECT_EQ(v.ToUtf8(), WideToUtf8(expected));
}

// The UTF-8 writer gives the bytes of the wide text encoded: numbers of every form, escapes,
// texts long enough to be appended in pieces, and nothing at all for a unit UTF-8 cannot carry.
TEST(JsonWriterTest, Utf8TextIsTheWideTextEncoded) {
  Value v;
  const double numbers[] = {0.0, -0.0, 2.5e-5, 1e16, 1e-7, 123.456, 1.7976931348623157e308, 5e-324};
  for (size_t i = 0; i < std::size(numbers); ++i) v[L"d"][i].SetDouble(numbers[i]);
  v[L"i"][0].SetInt64(std::numeric_limits<int64_t>::min());
  v[L"i"][1].SetInt64(std::numeric_limits<int64_t>::max());
  std::wstring longText;
  for (int i = 0; i < 300; ++i) longText += L"caf\u00e9 \u2192 \U0001F3A7 \"q\"\t\x01/";
  v[longText].SetString(longText);
  EXPECT_EQ(v.ToUtf8(), WideToUtf8(v.ToString()));

  v[L"bad"].SetString(std::wstring(1, static_cast<wchar_t>(0x110000)));
  EXPECT_EQ(v.ToUtf8(), "");
  EXPECT_THROW(Value().ToUtf8(), JSON::Exception);
}

// Output many times larger than the writer's own buffers comes out whole and in order: as a
// new text, appended to one, in UTF-8, and up to the failing value when writing throws.
TEST(JsonWriterTest, LongOutputIsWholeAndInOrder) {
  Value v;
  v.MakeArray();
  v.Resize(20000);
  std::wstring expected = L"[";
  for (int i = 0; i < 20000; ++i) {
    v[i].SetInt32(i * 7);
    expected += (i == 0 ? L"" : L",") + std::to_wstring(i * 7);
  }
  expected += L"]";
  EXPECT_EQ(v.ToString(), expected);
  std::wstring out = L"prefix";
  EXPECT_EQ(v.Write(out), L"prefix" + expected);
  EXPECT_EQ(v.ToUtf8(), WideToUtf8(expected));

  v[20000];  // undefined
  out = L"prefix";
  EXPECT_THROW(v.Write(out), JSON::Exception);
  EXPECT_EQ(out, L"prefix" + expected.substr(0, expected.size() - 1) + L",");
}

TEST(JsonWriterTest, UndefinedValuesCannotBeWritten) {
  Value v;
  v[L"a"].SetInt32(1);
  v[L"b"];
  std::wstring out;
  try {
    v.Write(out);
    FAIL() << "no exception";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "JSON value undefined: cannot generate text representation");
  }
  EXPECT_EQ(out, L"{\"a\":1,\"b\":");  // what was written stays

  EXPECT_THROW(Value().ToString(), JSON::Exception);
  Value literal;
  literal.SetType(JSON::ValueType::Literal);  // a literal of no kind
  EXPECT_THROW(literal.ToString(), JSON::Exception);
}

}  // namespace

namespace {

bool IsSecret(std::wstring_view key) noexcept { return key == L"secret"; }

// An object gathered from a tree and from members written in place (a list written element by
// element) reads as the one tree holding them all: members in key order, a member written in
// place standing for the tree's member of its key, masked values at any depth; the writer keeps
// the start of the text and counts the whole.
TEST(JsonWriterTest, AnObjectWrittenPieceByPieceIsTheTreesText) {
  const Value whole = [] {
    Value v;
    EXPECT_TRUE(JSON::ParseText(
        LR"({"a":1,"list":[{"secret":"s","x":[1,2]},{},"t"],)"
        LR"("m":{"secret":{"deep":1},"y":null},"secret":2,"z":"\/"})",
        v));
    return v;
  }();
  JSON::ObjectWriter object;
  for (const wchar_t* key : {L"z", L"a", L"m", L"secret"}) object.Tree()[key] = whole.GetMember(key);
  object.Tree()[L"list"].SetString(L"replaced by the member written in place");
  object.Member(L"list", [&whole](JSON::PrefixWriter& out) {
    out.BeginArray();
    whole.GetMember(L"list").ForEachElement([&out](const Value& element) { out.Write(element); });
    out.EndArray();
  });

  const std::wstring masked =
      LR"({"a":1,"list":[{"secret":"***","x":[1,2]},{},"t"],"m":{"secret":"***","y":null},"secret":"***","z":"\/"})";
  for (const size_t kept : {size_t{1000}, size_t{10}, size_t{0}}) {
    JSON::PrefixWriter out(kept);
    out.MaskValues(&IsSecret, L"***");
    object.WriteTo(out);
    EXPECT_EQ(out.Length(), masked.size());
    EXPECT_EQ(out.TakeText(), masked.substr(0, kept));
  }
  JSON::PrefixWriter plain(1000);
  object.WriteTo(plain);
  EXPECT_EQ(plain.TakeText(), whole.ToString());
}

}  // namespace
