// The record field table: it writes every member, and reading takes defaults for absent members
// silently and for mistyped ones with a false result.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "support/sample_record.h"

namespace {

using test_support::Endpoint;
using test_support::Mode;
using Station = test_support::SampleRecord;

// Goes through a fresh JSON value to text, so one comparison covers member names, order, nesting
// and number spelling.
std::wstring Written(const Station& station) {
  JSON::Value json;
  JSON::WriteRecord(station, json);
  return json.ToString();
}

TEST(FieldTable, WritesEveryField) {
  // Count, Enabled and Gain keep their defaults here and still appear in the expected text as 7,
  // true and 0.5: writing does not skip a member for holding its default. The members come out in
  // alphabetical order and the enum by its name.
  Station station;
  station.Name = L"desk";
  station.Comment = L"hi";
  station.Channels = {1, -2};
  station.Server = Endpoint{L"10.0.0.2", 15352};
  station.TalkMode = Mode::Talk;
  EXPECT_EQ(Written(station),
            L"{\"Channels\":[1,-2],\"Comment\":\"hi\",\"Count\":7,\"Enabled\":true,\"Gain\":0.5,\"Name\":\"desk\","
            L"\"Server\":{\"Host\":\"10.0.0.2\",\"Port\":15352},\"TalkMode\":\"Talk\"}");
  // An empty optional leaves its member out altogether instead of writing null.
  station.Comment.reset();
  EXPECT_EQ(Written(station).find(L"Comment"), std::wstring::npos);
}

TEST(FieldTable, ReadsStoredValuesAndDefaults) {
  struct Case {
    const wchar_t* json;
    bool result;
    std::wstring name;
    uint32_t count;
    std::optional<std::wstring> comment;
    std::vector<int32_t> channels;
    std::wstring host;
    uint16_t port;
    Mode mode;
  };
  // A mistyped member falls back as a whole: [1,"2"] gives an empty Channels, not {1}, and
  // 70000000000, above the uint32_t limit of 4294967295, gives 7 rather than a wrapped number.
  // Nested records follow the same rules, so a Server with only a Host keeps it, takes port 80 and
  // still reads as true.
  const Case cases[] = {
      {L"{}", true, L"unnamed", 7, std::nullopt, {}, L"localhost", 80, Mode::Listen},
      {L"{\"Name\":\"x\",\"Count\":3,\"Comment\":\"c\",\"Channels\":[4,5],\"Server\":{\"Host\":\"h\",\"Port\":9},"
       L"\"TalkMode\":\"Off\"}",
       true, L"x", 3, L"c", {4, 5}, L"h", 9, Mode::Off},
      {L"{\"Name\":5,\"Count\":-1}", false, L"unnamed", 7, std::nullopt, {}, L"localhost", 80, Mode::Listen},
      {L"{\"Count\":70000000000}", false, L"unnamed", 7, std::nullopt, {}, L"localhost", 80, Mode::Listen},
      {L"{\"Comment\":null,\"Channels\":[1,\"2\"]}", false, L"unnamed", 7, std::nullopt, {}, L"localhost", 80,
       Mode::Listen},
      {L"{\"Server\":{\"Port\":\"x\"}}", false, L"unnamed", 7, std::nullopt, {}, L"localhost", 80, Mode::Listen},
      {L"{\"Server\":{\"Host\":\"only\"}}", true, L"unnamed", 7, std::nullopt, {}, L"only", 80, Mode::Listen},
      {L"{\"Server\":[1]}", false, L"unnamed", 7, std::nullopt, {}, L"localhost", 80, Mode::Listen},
      {L"{\"TalkMode\":\"Shout\"}", false, L"unnamed", 7, std::nullopt, {}, L"localhost", 80, Mode::Listen},
      {L"[]", false, L"unnamed", 7, std::nullopt, {}, L"localhost", 80, Mode::Listen},
  };
  for (const Case& c : cases) {
    JSON::Value json;
    ASSERT_TRUE(JSON::ParseText(c.json, json)) << c.json;
    Station station;
    // These values must be gone after the read: for {} the name has to become "unnamed", which
    // shows that absent members are reset and not merely left alone.
    station.Name = L"dirty";
    station.Channels = {9};
    station.Comment = L"dirty";
    EXPECT_EQ(JSON::ReadRecord(station, json), c.result) << c.json;
    EXPECT_EQ(station.Name, c.name) << c.json;
    EXPECT_EQ(station.Count, c.count) << c.json;
    EXPECT_EQ(station.Comment, c.comment) << c.json;
    EXPECT_EQ(station.Channels, c.channels) << c.json;
    EXPECT_EQ(station.Server.Host, c.host) << c.json;
    EXPECT_EQ(station.Server.Port, c.port) << c.json;
    EXPECT_EQ(station.TalkMode, c.mode) << c.json;
  }
}

// A number is read into a float or double member only when the member holds it (a float rounds
// to the nearest); beyond that it is a wrong-typed value, never an infinity written as null.
struct Levels {
  float Level = 2.0f;
  double Exact = 3.0;
  std::optional<float> Peak;
  static const JSON::FieldTable<Levels>& Fields() {
    // Built on the first call and shared from then on. The defaults repeat the member
    // initialisers; if the two differed, a fresh Levels would not equal one read from {}.
    static const JSON::FieldTable<Levels> table{
        JSON::Field(L"Level", &Levels::Level, 2.0f),
        JSON::Field(L"Exact", &Levels::Exact, 3.0),
        JSON::Field(L"Peak", &Levels::Peak),
    };
    return table;
  }
};

TEST(FieldTable, NumbersBeyondAFloatOrDoubleAreWrongTyped) {
  struct Case {
    const wchar_t* json;
    bool result;
    float level;
    double exact;
    std::optional<float> peak;
  };
  // 1e300 fits a double but not a float, so the first row keeps Exact while Level and Peak fall
  // back: one bad member does not stop the others from being read. 1e400 parses as infinity and is
  // refused even for the double. The integer 7 is accepted for a float.
  const Case cases[] = {
      {L"{\"Level\":1e300,\"Exact\":1e300,\"Peak\":-1e300}", false, 2.0f, 1e300, std::nullopt},
      {L"{\"Level\":-1e39,\"Peak\":3.5e38}", false, 2.0f, 3.0, std::nullopt},
      {L"{\"Exact\":1e400}", false, 2.0f, 3.0, std::nullopt},
      {L"{\"Level\":3.4028234663852886e38,\"Peak\":-3.4028234663852886e38}", true, FLT_MAX, 3.0, -FLT_MAX},
      {L"{\"Level\":0.5,\"Exact\":-1e-300,\"Peak\":7}", true, 0.5f, -1e-300, 7.0f},
  };
  for (const Case& c : cases) {
    JSON::Value json;
    ASSERT_TRUE(JSON::ParseText(c.json, json)) << c.json;
    Levels levels;
    EXPECT_EQ(JSON::ReadRecord(levels, json), c.result) << c.json;
    EXPECT_EQ(levels.Level, c.level) << c.json;
    EXPECT_EQ(levels.Exact, c.exact) << c.json;
    EXPECT_EQ(levels.Peak, c.peak) << c.json;
    JSON::Value written;
    // Peak is left out when empty and the other two hold finite numbers, so no null may appear in
    // the text.
    JSON::WriteRecord(levels, written);
    EXPECT_EQ(written.ToString().find(L"null"), std::wstring::npos) << c.json;
  }
}

// A list above the limit refuses the whole record, where a mistyped element only takes the
// member's default; the value-or-false list getters refuse it too.
TEST(FieldTable, AListAboveTheLimitRefusesTheRecord) {
  for (const size_t count : {JSON::kMaxListElements, JSON::kMaxListElements + 1}) {
    JSON::Value json;
    JSON::Value& channels = json[L"Channels"];
    channels.Resize(count);
    // The value 1 suits both the int32_t member and the uint32_t getter, so only the length can
    // cause a refusal.
    for (size_t i = 0; i < count; ++i) channels[i].SetInt32(1);
    Station station;
    std::vector<uint32_t> numbers;
    if (count == JSON::kMaxListElements) {
      EXPECT_TRUE(JSON::ReadRecord(station, json));
      EXPECT_EQ(station.Channels.size(), count);
      EXPECT_TRUE(json.GetUInt32Array(L"Channels", numbers));
    } else {
      // One element too many throws instead of returning false, so callers that only test the
      // result do not see this case.
      EXPECT_THROW(JSON::ReadRecord(station, json), JSON::ListTooLong);
      EXPECT_THROW(json.GetUInt32Array(L"Channels", numbers), JSON::ListTooLong);
    }
  }
}

}  // namespace
