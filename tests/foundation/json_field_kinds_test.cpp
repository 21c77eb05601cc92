// The field kinds beyond value-or-default: optional members present when readable, strict
// members, kept members, lists read as far as they can be read, read-only and write-only fields,
// and per-index key families with their shared count.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/json/field_kinds.h"
#include "foundation/json/indexed_fields.h"
#include "support/json_text.h"

namespace {

using test_support::Parse;

enum class LinkMode { Roaming = 0, Direct = 1 };

std::wstring_view ModeName(LinkMode mode) { return mode == LinkMode::Direct ? L"Direct" : L"Roaming"; }
std::optional<LinkMode> FindMode(std::wstring_view name) {
  if (name == L"Direct") return LinkMode::Direct;
  if (name == L"Roaming") return LinkMode::Roaming;
  return std::nullopt;
}

// An element record whose reader is tolerant except for "Id", which must be there.
struct ListItem {
  std::wstring Id;
  int32_t Level = 0;
  bool operator==(const ListItem&) const = default;
  static const JSON::FieldTable<ListItem>& Fields() {
    static const JSON::FieldTable<ListItem> table{
        JSON::StrictField(L"Id", &ListItem::Id),
        JSON::Field(L"Level", &ListItem::Level, 5),
    };
    return table;
  }
};

struct Sample {
  std::optional<LinkMode> OptionalMode;
  std::optional<uint32_t> Count;
  int32_t Kept = 3;
  std::optional<int32_t> Range;
  std::vector<ListItem> Items;
  std::optional<std::vector<ListItem>> MaybeItems;
  int32_t Derived = 0;

  static const JSON::FieldTable<Sample>& Fields() {
    static const JSON::FieldTable<Sample> table{
        JSON::Field(L"OptionalMode", &Sample::OptionalMode, std::nullopt, JSON::MakeNameCodec<LinkMode>(&ModeName, &FindMode)),
        JSON::Field(L"Count", &Sample::Count),
        JSON::KeepingField(L"Kept", &Sample::Kept),
        JSON::Field(L"Range", &Sample::Range),
        JSON::ReadOnly(JSON::StrictField(L"RangeStart", &Sample::Range, JSON::WhenAbsent::Keeps)),
        JSON::ListField(L"Items", &Sample::Items),
        JSON::ListField(L"MaybeItems", &Sample::MaybeItems),
        JSON::WriteOnly(JSON::Field(L"Derived", &Sample::Derived)),
    };
    return table;
  }
};

TEST(JsonFieldKindsTest, OptionalMembersArePresentWhenReadable) {
  Sample sample;
  sample.OptionalMode = LinkMode::Direct;
  sample.Count = 4;
  EXPECT_TRUE(Sample::Fields().Read(sample, Parse(L"{}")));
  EXPECT_EQ(sample.OptionalMode, std::nullopt);
  EXPECT_EQ(sample.Count, std::nullopt);

  struct Case {
    const wchar_t* json;
    std::optional<LinkMode> mode;
    std::optional<uint32_t> count;
  };
  const Case cases[] = {
      {LR"({"OptionalMode":"Direct","Count":12})", LinkMode::Direct, 12u},
      {LR"({"OptionalMode":"direct","Count":-1})", std::nullopt, std::nullopt},
      {LR"({"OptionalMode":1,"Count":"12"})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Sample read;
    Sample::Fields().Read(read, Parse(c.json));
    EXPECT_EQ(read.OptionalMode, c.mode) << c.json;
    EXPECT_EQ(read.Count, c.count) << c.json;
  }

  JSON::Value written;
  Sample::Fields().Write(Sample(), written);
  EXPECT_EQ(written.ToString(), LR"({"Derived":0,"Items":[],"Kept":3})");
}

TEST(JsonFieldKindsTest, StrictAndKeptMembers) {
  Sample sample;
  sample.Kept = 9;
  Sample::Fields().Read(sample, Parse(LR"({"Kept":"x","Range":7})"));
  EXPECT_EQ(sample.Kept, 9);
  EXPECT_EQ(sample.Range, 7);
  // The older key wins when present; it is never written.
  Sample::Fields().Read(sample, Parse(LR"({"Range":7,"RangeStart":8,"Derived":5})"));
  EXPECT_EQ(sample.Range, 8);
  EXPECT_EQ(sample.Derived, 0);
  JSON::Value written;
  Sample::Fields().Write(sample, written);
  EXPECT_EQ(written.FindMember(L"RangeStart"), nullptr);
  EXPECT_EQ(written[L"Range"].GetInt32(), 8);
  // A present but unreadable strict member ends the reading there: the fields before it stay read.
  Sample strict;
  EXPECT_THROW(Sample::Fields().Read(strict, Parse(LR"({"Count":1,"RangeStart":"8"})")), JSON::Exception);
  EXPECT_EQ(strict.Count, 1u);

  ListItem item;
  EXPECT_THROW(ListItem::Fields().Read(item, Parse(LR"({"Level":1})")), JSON::Exception);
  EXPECT_THROW(ListItem::Fields().Read(item, Parse(L"3")), JSON::Exception);
}

TEST(JsonFieldKindsTest, ListsAreReadAsFarAsTheyCanBeRead) {
  struct Case {
    const wchar_t* json;
    std::vector<ListItem> items;
    std::optional<std::vector<ListItem>> maybe;
  };
  const Case cases[] = {
      {L"{}", {}, std::nullopt},
      {LR"({"Items":{},"MaybeItems":3})", {}, std::vector<ListItem>{}},
      {LR"({"Items":[{"Id":"a"},{"Id":"b","Level":"x"}]})", {{L"a", 5}, {L"b", 5}}, std::nullopt},
      // The second element lacks its strict member: the list keeps the first only.
      {LR"({"MaybeItems":[{"Id":"a","Level":1},{"Level":2},{"Id":"c"}]})", {}, std::vector<ListItem>{{L"a", 1}}},
  };
  for (const Case& c : cases) {
    Sample sample;
    sample.Items = {{L"old", 1}};
    Sample::Fields().Read(sample, Parse(c.json));
    EXPECT_EQ(sample.Items, c.items) << c.json;
    EXPECT_EQ(sample.MaybeItems, c.maybe) << c.json;
  }

  Sample sample;
  sample.MaybeItems = std::vector<ListItem>{{L"x", 2}};
  JSON::Value written;
  Sample::Fields().Write(sample, written);
  EXPECT_EQ(written[L"MaybeItems"].ToString(), LR"([{"Id":"x","Level":2}])");
}

// Numbers with a bound: within it (its limits included) read as Field reads them; beyond it,
// or not a number of the type, the default, and the reading reports false; absent, the default
// without a failure, whether or not the default lies within the bound.
TEST(JsonFieldKindsTest, BoundedNumbersOutsideTheirBoundAreUnreadable) {
  struct Bounded {
    uint32_t Channels = 1;
    int32_t Offset = 0;
    float Gain = 0.0f;
    std::optional<uint32_t> Rate;

    static const JSON::FieldTable<Bounded>& Fields() {
      static const JSON::FieldTable<Bounded> table{
          JSON::BoundedField(L"Channels", &Bounded::Channels, 1u, JSON::NumberBound<uint32_t>{1, 256}),
          JSON::BoundedField(L"Offset", &Bounded::Offset, 0, JSON::NumberBound<int32_t>{-5, 5}),
          JSON::BoundedField(L"Gain", &Bounded::Gain, 0.0f, JSON::NumberBound<float>{-200.0f, 100.0f}),
          JSON::BoundedField(L"Rate", &Bounded::Rate, std::nullopt, JSON::NumberBound<uint32_t>{8000, 192000}),
      };
      return table;
    }
  };
  struct Case {
    const wchar_t* json;
    bool read;
    uint32_t channels;
    int32_t offset;
    float gain;
    std::optional<uint32_t> rate;
  };
  const Case cases[] = {
      {L"{}", true, 1, 0, 0.0f, std::nullopt},
      {LR"({"Channels":256,"Offset":-5,"Gain":-200,"Rate":8000})", true, 256, -5, -200.0f, 8000u},
      {LR"({"Channels":1,"Offset":5,"Gain":100,"Rate":192000})", true, 1, 5, 100.0f, 192000u},
      {LR"({"Channels":0})", false, 1, 0, 0.0f, std::nullopt},
      {LR"({"Channels":257,"Offset":3})", false, 1, 3, 0.0f, std::nullopt},
      {LR"({"Channels":4294967296})", false, 1, 0, 0.0f, std::nullopt},
      {LR"({"Offset":-6})", false, 1, 0, 0.0f, std::nullopt},
      {LR"({"Gain":100.5})", false, 1, 0, 0.0f, std::nullopt},
      {LR"({"Rate":7999})", false, 1, 0, 0.0f, std::nullopt},
      {LR"({"Rate":"48000"})", false, 1, 0, 0.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    Bounded bounded;
    bounded.Channels = 9;
    EXPECT_EQ(Bounded::Fields().Read(bounded, Parse(c.json)), c.read) << c.json;
    EXPECT_EQ(bounded.Channels, c.channels) << c.json;
    EXPECT_EQ(bounded.Offset, c.offset) << c.json;
    EXPECT_EQ(bounded.Gain, c.gain) << c.json;
    EXPECT_EQ(bounded.Rate, c.rate) << c.json;
  }

  // The codec alone throws, naming the value and the bound.
  const JSON::BoundedCodec<uint32_t> codec{{1, 256}};
  uint32_t channels = 0;
  try {
    codec.Read(Parse(L"100000"), channels);
    ADD_FAILURE() << "read a value outside the bound";
  } catch (const JSON::Exception& e) {
    EXPECT_STREQ(e.what(), "value 100000 is outside 1..256");
  }
  EXPECT_TRUE(codec.Read(Parse(L"256"), channels));
  EXPECT_EQ(channels, 256u);
}

TEST(JsonFieldKindsTest, RequireObjectRefusesOtherHolders) {
  struct Strict {
    int32_t Value = 1;
    static const JSON::FieldTable<Strict>& Fields() {
      static const JSON::FieldTable<Strict> table{JSON::RequireObject<Strict>(), JSON::Field(L"Value", &Strict::Value)};
      return table;
    }
  };
  Strict strict;
  EXPECT_THROW(Strict::Fields().Read(strict, Parse(L"[1]")), JSON::Exception);
  EXPECT_TRUE(Strict::Fields().Read(strict, Parse(LR"({"Value":4})")));
  EXPECT_EQ(strict.Value, 4);
  JSON::Value written;
  Strict::Fields().Write(strict, written);
  EXPECT_EQ(written.ToString(), LR"({"Value":4})");
}

// Two groups of families sharing one count key, as a core and a product part of one message.
struct Channels {
  std::vector<std::optional<std::wstring>> Names;
  std::vector<std::optional<float>> Gains;
  std::vector<bool> Mutes;
  std::vector<std::optional<std::vector<std::wstring>>> Numbers;
  std::vector<std::optional<std::wstring>> Domains;

  static const JSON::FieldTable<Channels>& Fields() {
    static const JSON::FieldTable<Channels> table{
        JSON::IndexedFamilies<Channels>({L"max-chans", 64, JSON::NoCount::EmptiesLists},
                                        {
                                            JSON::IndexedFamily(L"name-", &Channels::Names),
                                            JSON::IndexedFamily(L"gain-", &Channels::Gains),
                                            JSON::IndexedFamily(L"mute-", &Channels::Mutes, false),
                                        }),
        JSON::IndexedFamilies<Channels>(
            {L"max-chans", 64, JSON::NoCount::KeepsLists},
            {
                JSON::IndexedFamily(L"numbers-", &Channels::Numbers, {}, JSON::ListCodec<std::wstring>()),
                JSON::IndexedFamily(L"dom-", &Channels::Domains),
            }),
    };
    return table;
  }
};

TEST(JsonFieldKindsTest, IndexedFamiliesWriteTheirKeysAndOneCount) {
  JSON::Value written;
  Channels::Fields().Write(Channels(), written);
  EXPECT_EQ(written.ToString(), L"{}");  // no entry, no count

  Channels channels;
  channels.Names = {std::nullopt, L"a"};
  channels.Mutes = {false, true, false};
  channels.Domains = {L"d"};
  channels.Numbers = {std::nullopt, std::nullopt, std::nullopt, std::vector<std::wstring>{}};
  written = JSON::Value();
  Channels::Fields().Write(channels, written);
  // The second group's count (4) is larger than the first's (3) and replaces it.
  EXPECT_EQ(written.ToString(),
            LR"({"dom-0":"d","max-chans":4,"mute-0":false,"mute-1":true,"mute-2":false,"name-1":"a","numbers-3":[]})");
  channels.Numbers.clear();
  written = JSON::Value();
  Channels::Fields().Write(channels, written);
  EXPECT_EQ(written[L"max-chans"].GetInt32(), 3);  // a smaller count does not lower it

  Channels read;
  EXPECT_TRUE(Channels::Fields().Read(read, written));
  EXPECT_EQ(read.Names, (std::vector<std::optional<std::wstring>>{std::nullopt, L"a", std::nullopt}));
  EXPECT_EQ(read.Mutes, channels.Mutes);
  EXPECT_EQ(read.Domains, (std::vector<std::optional<std::wstring>>{L"d", std::nullopt, std::nullopt}));
}

TEST(JsonFieldKindsTest, IndexedFamiliesReadOnlyBelowTheCount) {
  Channels channels;
  Channels::Fields().Read(channels, Parse(LR"({"max-chans":2,"gain-1":0.5,"gain-3":1,"mute-0":1,"name-0":7,
                                               "numbers-0":["1",2,"3"],"numbers-1":"x"})"));
  EXPECT_EQ(channels.Gains, (std::vector<std::optional<float>>{std::nullopt, 0.5f}));
  EXPECT_EQ(channels.Mutes, (std::vector<bool>{true, false}));
  EXPECT_EQ(channels.Names, (std::vector<std::optional<std::wstring>>{std::nullopt, std::nullopt}));
  // A list entry keeps what it read before its first bad element; a non-array is an empty list.
  EXPECT_EQ(channels.Numbers, (std::vector<std::optional<std::vector<std::wstring>>>{
                                  std::vector<std::wstring>{L"1"}, std::vector<std::wstring>{}}));

  // No count: the first group empties its lists, the second keeps them; no key is read.
  Channels::Fields().Read(channels, Parse(LR"({"gain-0":1,"dom-0":"x"})"));
  EXPECT_TRUE(channels.Gains.empty());
  EXPECT_TRUE(channels.Mutes.empty());
  EXPECT_EQ(channels.Numbers.size(), 2u);
  EXPECT_EQ(channels.Domains.size(), 2u);
  EXPECT_EQ(channels.Domains[0], std::nullopt);

  // A count out of bounds refuses the reading before anything is sized.
  for (const wchar_t* json : {LR"({"max-chans":-1})", LR"({"max-chans":65})", LR"({"max-chans":2147483647})"}) {
    Channels refused;
    EXPECT_THROW(Channels::Fields().Read(refused, Parse(json)), JSON::Exception) << json;
    EXPECT_TRUE(refused.Gains.empty());
  }
  EXPECT_EQ(JSON::MakeIndexedKey(L"sip-dom-", 12), L"sip-dom-12");
}

}  // namespace
