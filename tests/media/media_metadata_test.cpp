/*
 * Pins how a metadata record keeps its tags, lists and user attributes, and how these pass through
 * JSON, a string map and a key-value source. Text separated by semicolons is split into list
 * entries and joined again when it is read. Writing fills in an existing document and leaves the
 * other members tested here alone; reading replaces the standard fields but keeps user attributes
 * that the document does not mention. FakeSource plays the key-value side and returns the caller's
 * fallback for keys it does not know.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "foundation/json/json_value.h"
#include "media/metadata/media_metadata.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using MediaMetadataTest = MediaLibraryTest;

std::wstring Names(const UserAttributePtr& list) {
  std::wstring names;
  // The bar after each name makes empty entries visible: a, an empty name and b give "a||b|".
  for (const auto& entry : list->Values()) names += entry->GetName() + L"|";
  return names;
}

TEST(UserAttributeTest, EntriesAndTheirJson) {
  UserAttributeValue named(L"", 0);
  named.FromJson(ParseJson(LR"({"Name": "x"})"));
  EXPECT_EQ(named.GetId(), 0u);
  EXPECT_EQ(named.GetName(), L"x");
  UserAttributeValue read(L"old", 0);
  // A name of the wrong JSON type becomes empty; the old name does not survive.
  read.FromJson(ParseJson(LR"({"ID": 7, "Name": 5})"));
  EXPECT_EQ(read.GetId(), 7u);
  EXPECT_EQ(read.GetName(), L"");
  // Absent members are reset as well: the ID goes from 7 back to 0, so FromJson replaces and does
  // not merge.
  read.FromJson(ParseJson(L"{}"));
  EXPECT_EQ(read.GetId(), 0u);

  const UserAttributeValuePtr typed = MakeUserAttributeValue(L"Ann", 5);
  JSON::Value json;
  typed->ToJson(json);
  // The type given as 5 is not written; the JSON holds only the ID and the name.
  EXPECT_EQ(json.ToString(), LR"({"ID":0,"Name":"Ann"})");

  const UserAttributePtr list = MakeUserAttribute(2, L"Artists");
  list->AddValue(MakeUserAttributeValue(L"A", 0));
  list->AddValue(MakeUserAttributeValue(L"B", 0));
  auto values = list->GetValues();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1]->GetName(), L"B");
  // Clears a copy, so the list itself keeps both entries.
  values.clear();
  EXPECT_EQ(list->GetValues().size(), 2u);
  EXPECT_EQ(GetUserAttributeListName(1), L"Categories");
  EXPECT_EQ(GetUserAttributeListName(4), L"");

  int calls = 0;
  JSON::ForEachElement(ParseJson(LR"([{}, {}, {}])"), [&](const JSON::Value&) { ++calls; });
  EXPECT_EQ(calls, 3);
  // A lone object is visited as if it were an array of one, which raises the count from 3 to 4.
  JSON::ForEachElement(ParseJson(LR"({"ID": 1})"), [&](const JSON::Value& value) {
    ++calls;
    EXPECT_EQ(value.GetUInt32Or(L"ID", 0), 1u);
  });
  EXPECT_EQ(calls, 4);
}

TEST_F(MediaMetadataTest, TagsListsAndUserAttributes) {
  MediaMetadata metadata;
  metadata.SetTag(L"Artist", L"A;B");
  EXPECT_EQ(metadata.GetTag(L"Artist"), L"A;B");
  // Setting a list tag again appends to the list, so C joins A and B.
  metadata.SetTag(L"Artist", L"C");
  EXPECT_EQ(metadata.GetArtists(), L"A;B;C");
  // The empty piece between two semicolons becomes an entry, but the one after the last semicolon
  // does not.
  metadata.SetAuthors(L"a;;b;");
  EXPECT_EQ(Names(metadata.GetLists().at(kMetadataAuthors)), L"a||b|");
  EXPECT_EQ(metadata.GetLists().at(kMetadataAuthors)->GetName(), L"Authors");
  // Empty text creates no list at all, rather than a list with one empty entry.
  metadata.SetCategories(L"");
  EXPECT_EQ(metadata.GetLists().count(kMetadataCategories), 0u);

  metadata.SetTag(L"Album", L"Blue");
  metadata.SetTag(L"Genre", L"Jazz");
  EXPECT_EQ(metadata.GetAlbum(), L"Blue");
  // Tag names are case-sensitive, and an unknown one reads as empty.
  EXPECT_EQ(metadata.GetTag(L"album"), L"");
  metadata.SetTag(L"Mood", L"calm");
  EXPECT_EQ(metadata.GetTag(L"Mood"), L"calm");
  metadata.SetYear(-12);
  // Resets the standard fields and the lists, but user attributes such as Mood stay.
  metadata.Clear();
  EXPECT_EQ(metadata.GetTag(L"Mood"), L"calm");
  EXPECT_EQ(metadata.GetAlbum(), L"");
  EXPECT_EQ(metadata.GetGenre(), L"");
  EXPECT_EQ(metadata.GetYear(), 0);
  EXPECT_TRUE(metadata.GetLists().empty());

  // A clone shares its lists with the record it came from.
  metadata.SetArtists(L"A");
  const std::unique_ptr<IMediaMetadata> clone = metadata.Clone();
  clone->GetLists().at(kMetadataArtists)->AddValue(MakeUserAttributeValue(L"Z", 0));
  EXPECT_EQ(metadata.GetArtists(), L"A;Z");
  EXPECT_EQ(clone->GetTag(L"Mood"), L"calm");

  const auto names = metadata.GetTagNames();
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names[0], L"Album");
  EXPECT_EQ(names[7], L"AlbumArtist");
  // The last name is empty, so code that walks the names has to expect it.
  EXPECT_EQ(names[10], L"");
}

TEST_F(MediaMetadataTest, JsonDocumentPart) {
  MediaMetadata metadata;
  JSON::Value empty;
  empty.MakeObject();
  // Without the sections to fill, writing succeeds and adds nothing; it does not create them.
  EXPECT_TRUE(metadata.WriteJson(empty));
  EXPECT_EQ(empty.ToString(), L"{}");

  JSON::Value document = ParseJson(LR"({"FONO_INFO": {"Other": 1}, "ValStorage": {"MediaMetadata": {"Keep": "k"}}})");
  metadata.SetTag(L"Mood", L"calm");
  ASSERT_TRUE(metadata.WriteJson(document));
  // A reference into the document, read again after the later writes to see what they changed.
  const JSON::Value& info = document.GetMember(L"FONO_INFO").GetMember(L"FONO_STRING_INFO");
  EXPECT_EQ(info.MemberCount(), 15u);
  EXPECT_EQ(document.GetMember(L"FONO_INFO").GetUInt32Or(L"Other", 0), 1u);
  EXPECT_EQ(info.GetWStringOr(L"Album", L"-"), L"");
  // The fallback of 9 differs from the expected 0, which proves that the member was really
  // written.
  EXPECT_EQ(info.GetUInt32Or(L"Archive", 9), 0u);
  // A list without entries leaves no member behind.
  EXPECT_EQ(info.FindMember(L"Artists"), nullptr);
  const JSON::Value& attributes = document.GetMember(L"ValStorage").GetMember(L"MediaMetadata");
  EXPECT_EQ(attributes.GetWStringOr(L"Mood", L""), L"calm");
  EXPECT_EQ(attributes.GetWStringOr(L"Keep", L""), L"k");

  metadata.SetArtists(L"Ann");
  ASSERT_TRUE(metadata.WriteJson(document));
  EXPECT_EQ(info.GetMember(L"Artists").GetType(), JSON::ValueType::Object);
  metadata.SetArtists(L"Bob");
  ASSERT_TRUE(metadata.WriteJson(document));
  // Two entries are stored as an array, whereas the single one above was a bare object. ReadJson
  // has to accept both forms.
  EXPECT_EQ(info.GetMember(L"Artists").ArraySize(), 2u);

  // Documents that cannot hold the record.
  JSON::Value array = ParseJson(L"[]");
  EXPECT_FALSE(metadata.WriteJson(array));
  JSON::Value badStorage = ParseJson(LR"({"FONO_INFO": {}, "ValStorage": 3})");
  EXPECT_FALSE(metadata.WriteJson(badStorage));
}

TEST_F(MediaMetadataTest, ReadsDocuments) {
  MediaMetadata metadata;
  metadata.SetTag(L"Mood", L"calm");
  metadata.SetTitle(L"old");
  // A document without the expected section is still read successfully, and the old title is
  // cleared by it.
  EXPECT_TRUE(metadata.ReadJson(ParseJson(LR"({"Other": 1})")));
  EXPECT_EQ(metadata.GetTitle(), L"");
  EXPECT_EQ(metadata.GetTag(L"Mood"), L"calm");

  ASSERT_TRUE(metadata.ReadJson(ParseJson(
      LR"({"Type": 4, "FONO_INFO": {"FONO_STRING_INFO": {"Artist": "A;B", "Authors": {"ID": 3, "Name": "W"},
          "Categories": [{"ID": 1, "Name": "News"}, {"Name": "Talk"}], "Year": 4294967295, "Archive": 2,
          "CreateDT": 9007199254740993, "Title": 7}},
          "ValStorage": {"MediaMetadata": {"Mood": "sad", "Room": "B"}}})")));
  const auto& artists = metadata.GetLists().at(kMetadataArtists)->Values();
  ASSERT_EQ(artists.size(), 2u);
  EXPECT_EQ(artists[1]->GetName(), L"B");
  EXPECT_EQ(artists[1]->GetId(), 0u);
  // The entries made from the plain Artist text take their type from the document's Type member,
  // and their ID is 0.
  EXPECT_EQ(artists[1]->GetType(), 4);
  EXPECT_EQ(metadata.GetLists().at(kMetadataAuthors)->Values().front()->GetId(), 3u);
  EXPECT_EQ(metadata.GetCategories(), L"News;Talk");
  // 4294967295 is the largest unsigned 32-bit value and becomes -1 in the signed year.
  EXPECT_EQ(metadata.GetYear(), -1);
  // This is 2^53 + 1, which a double cannot hold, so the number must not pass through floating
  // point on its way in.
  EXPECT_EQ(metadata.GetCreateDT(), 9007199254740993u);
  // A number is no title, so the field ends up empty.
  EXPECT_EQ(metadata.GetTitle(), L"");
  // Archive is a flag: the 2 in the document comes out as 1.
  EXPECT_EQ(metadata.ToStringInfoMap().at("Archive"), L"1");
  EXPECT_EQ(metadata.GetTag(L"Mood"), L"sad");
  EXPECT_EQ(metadata.GetTag(L"Room"), L"B");

  EXPECT_FALSE(metadata.ReadJson(ParseJson(LR"({"FONO_INFO": 3})")));
  EXPECT_FALSE(metadata.ReadJson(ParseJson(LR"({"FONO_INFO": {"FONO_STRING_INFO": []}})")));
  // User attributes must be text; a single number among them makes the whole read fail.
  EXPECT_FALSE(metadata.ReadJson(
      ParseJson(LR"({"FONO_INFO": {"FONO_STRING_INFO": {}}, "ValStorage": {"MediaMetadata": {"x": 1}}})")));
  EXPECT_FALSE(metadata.ReadJson(ParseJson(L"[1]")));
}

TEST_F(MediaMetadataTest, WrittenDocumentReadsBack) {
  MediaMetadata metadata;
  metadata.SetAlbum(L"Album ü");
  metadata.SetAlbumArtist(L"AA");
  metadata.SetTitle(L"T");
  metadata.SetComment(L"C");
  metadata.SetDbName(L"D");
  metadata.SetName(L"N");
  metadata.SetGenre(L"G");
  metadata.SetModifyDT(123456789012345);
  metadata.SetCreateDT(42);
  metadata.SetYear(1999);
  metadata.SetArtists(L"A1;A2");
  metadata.SetCategories(L"K");
  metadata.SetTag(L"Mood", L"calm");
  // Both sections have to be there beforehand, since WriteJson does not add them.
  JSON::Value document = ParseJson(LR"({"FONO_INFO": {}, "ValStorage": {}})");
  ASSERT_TRUE(metadata.WriteJson(document));
  MediaMetadata back;
  // Goes through the serialized text, so the escaping of the non-ASCII album name is covered as
  // well.
  ASSERT_TRUE(back.ReadJson(ParseJson(document.ToString())));
  EXPECT_EQ(back.ToStringInfoMap(), metadata.ToStringInfoMap());
  EXPECT_EQ(back.GetDbName(), L"D");
  EXPECT_EQ(back.GetCreateDT(), 42u);
  EXPECT_EQ(back.GetArtists(), L"A1;A2");
  EXPECT_EQ(back.GetCategories(), L"K");
  EXPECT_EQ(back.GetAuthors(), L"");
  EXPECT_EQ(back.GetTag(L"Mood"), L"calm");
}

class FakeSource : public IMetadataSource {
 public:
  std::string GetText(const char* key, const std::string& fallback) const override {
    const auto found = texts.find(key);
    return found != texts.end() ? found->second : fallback;
  }
  // The key is compared as a std::string, because == on two char pointers would compare addresses.
  int64_t GetInt64(const char* key, int64_t fallback) const override { return key == std::string("ModifyFT") ? 77 : fallback; }
  int32_t GetInt32(const char* key, int32_t fallback) const override {
    return key == std::string("SongYear") ? 1984 : key == std::string("Archive") ? 5 : fallback;
  }
  std::map<std::string, std::string> texts = {{"Name", "n"}, {"Album", "caf\xC3\xA9"}, {"Headline", "h"}, {"Title", "no"}};
};

TEST_F(MediaMetadataTest, StringInfoMapAndSource) {
  MediaMetadata metadata;
  const std::map<std::string, std::wstring> fresh = metadata.ToStringInfoMap();
  ASSERT_EQ(fresh.size(), 14u);
  EXPECT_EQ(fresh.at("Archive"), L"0");
  EXPECT_EQ(fresh.at("SongYear"), L"0");
  EXPECT_EQ(fresh.at("ModifyFT"), L"0");
  // A field without a play time holds the text NULL, not an empty string.
  EXPECT_EQ(fresh.at("NextPlayTime"), L"NULL");
  EXPECT_EQ(fresh.at("Headline"), L"");

  metadata.SetTitle(L"kept out");
  auto source = std::make_shared<FakeSource>();
  metadata.ReadFromSource(source);
  // The record must not keep the source after reading, so this is the only reference left.
  EXPECT_EQ(source.use_count(), 1);
  const std::map<std::string, std::wstring> read = metadata.ToStringInfoMap();
  EXPECT_EQ(read.at("Name"), L"n");
  // The source delivers UTF-8, where é is the two bytes C3 A9; the record holds wide text.
  EXPECT_EQ(read.at("Album"), L"café");
  EXPECT_EQ(read.at("Headline"), L"h");
  EXPECT_EQ(read.at("ModifyFT"), L"77");
  EXPECT_EQ(read.at("SongYear"), L"1984");
  EXPECT_EQ(read.at("Archive"), L"1");
  // Both the record and the source had a title, yet the map's entry is empty.
  EXPECT_EQ(read.at("Title"), L"");
}

}  // namespace
}  // namespace media
