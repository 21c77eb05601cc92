// Stored values: the entry form as bytes, reading entries back (and every way that fails),
// reading an operator's edit strictly, the value registry and operation records.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "support/counting_debug_log.h"
#include "storage/entry_codec.h"
#include "storage/operation_info.h"
#include "storage/value_type_registry.h"
#include "support/test_records.h"

namespace storage_test {
namespace {

std::string EntryText(const Storage::ValueBase& value, std::optional<std::wstring_view> key) {
  std::string text;
  ErrInfo result = value.ToEntryText(text, key);
  EXPECT_TRUE(result.IsOk()) << result.GetText();
  return text;
}

TEST(EntryText, BytesListKeyTypeValueInOrderAndKeyOnlyWhenGiven) {
  NoteValue note;
  note.Text = L"h\u00e9llo";
  // The accented letter is written as its two UTF-8 bytes, c3 a9, not as an escape, and there are
  // no spaces between members.
  EXPECT_EQ(EntryText(note, L"k"), "{\"key\":\"k\",\"type\":\"Note\",\"value\":{\"Text\":\"h\xc3\xa9llo\"}}");
  EXPECT_EQ(EntryText(note, std::nullopt), "{\"type\":\"Note\",\"value\":{\"Text\":\"h\xc3\xa9llo\"}}");
  // An empty key is still a key: the member is written with an empty string, while nullopt above
  // leaves it out.
  EXPECT_EQ(EntryText(note, L""), "{\"key\":\"\",\"type\":\"Note\",\"value\":{\"Text\":\"h\xc3\xa9llo\"}}");
}

TEST(EntryText, RoundTripKeepsRecordAndKey) {
  NoteValue note;
  // Chosen to need work in both directions: a newline and quotes, which JSON must escape, and a
  // character beyond U+FFFF, which takes four bytes in UTF-8.
  note.Text = L"line\n\"quoted\" \U0001F600";
  std::wstring key;
  auto read = Storage::ValueFromEntryText(EntryText(note, L"in:1"), &key);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetTypeName(), L"Note");
  EXPECT_EQ(dynamic_cast<const NoteValue&>(*read).Text, note.Text);
  EXPECT_EQ(key, L"in:1");
}

// A text that cannot be made is an error naming type and key, never an empty "deletion" text.
TEST(EntryText, UnwritableRecordGivesErrorAndEmptyText) {
  ScopedCountingDebugLog log;
  BrokenValue broken;
  // The old content shows that a failed call clears the text and does not merely leave it alone.
  std::string text = "stale";
  {
    // The block ends the life of `result` before the log is counted. Asking it for its state and
    // text does not count as handling the error, so it still logs itself.
    ErrInfo result = broken.ToEntryText(text, L"b1");
    EXPECT_FALSE(result.IsOk());
    EXPECT_NE(result.GetErrorText().find(L"Cannot make the entry text of type 'Broken' key 'b1'"), std::wstring::npos)
        << result.GetErrorText();
    EXPECT_TRUE(text.empty());
  }
  // Left unhandled, the error logs itself.
  ASSERT_EQ(log.Log().Count(), 1u);
  EXPECT_NE(log.Log().Lines()[0].text.find(L"Broken"), std::wstring::npos);
}

// Each refusal says why, for the line an operator reads.
TEST(EntryDecode, EveryUnreadableEntryIsRefusedWithItsReason) {
  // `reason` is a fragment: it is searched for in the refusal, so the rest of the wording can
  // change without touching the table.
  struct Case {
    const char* name;
    std::string text;
    std::wstring reason;
  };
  // Shared by the cases where the record's reader returns false; a reader that throws has the text
  // of its exception in the refusal.
  const std::wstring unread = L"does not read as a record of type";
  // The case with invalid UTF-8 gets past the parser and fails at the registry, since this lenient
  // reading does not refuse the byte itself. DecodeEditText does refuse such a byte.
  const Case cases[] = {
      {"empty text", "", L"it is not JSON"},
      {"not JSON", "hello", L"it is not JSON"},
      {"unfinished object", "{\"type\":\"Note\",\"value\":{\"Text\":\"a\"}", L"it is not JSON"},
      {"not an object", "[1,2]", L"it is not a JSON object"},
      {"type absent", "{\"value\":{\"Text\":\"a\"}}", L"it has no \"type\""},
      {"type not a string", "{\"type\":5,\"value\":{\"Text\":\"a\"}}", L"it has no \"type\""},
      {"type empty", "{\"type\":\"\",\"value\":{\"Text\":\"a\"}}", L"it has no \"type\""},
      {"type not registered", "{\"type\":\"NoSuchType\",\"value\":{}}",
       L"type 'NoSuchType' is not registered in this program"},
      {"value absent", "{\"type\":\"Note\"}", L"it has no \"value\""},
      {"value a text", "{\"type\":\"TestRecord\",\"value\":\"Count\"}", L"its \"value\" is not an object"},
      {"value an array", "{\"type\":\"TestRecord\",\"value\":[]}", L"its \"value\" is not an object"},
      {"reader returns false", "{\"type\":\"Note\",\"value\":{\"Text\":\"bad\"}}", unread},
      {"reader throws", "{\"type\":\"Note\",\"value\":{\"Text\":\"throw\"}}", L"unreadable note"},
      {"record with a mistyped member", "{\"type\":\"TestRecord\",\"value\":{\"Count\":\"many\"}}", unread},
      {"member out of its range", "{\"type\":\"TestRecord\",\"value\":{\"Server\":{\"Port\":70000}}}", unread},
      {"negative unsigned member", "{\"type\":\"TestRecord\",\"value\":{\"Count\":-1}}", unread},
      {"invalid UTF-8 inside", "{\"type\":\"No\xfft\",\"value\":{}}", L"is not registered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring key = L"untouched";
    // Both ways of reading must refuse: the one that gives just a value and the one that also
    // gives the reason.
    EXPECT_EQ(Storage::ValueFromEntryText(c.text, &key), nullptr);
    const Storage::DecodedEntry decoded = Storage::DecodeEntryText(c.text);
    EXPECT_EQ(decoded.value, nullptr);
    EXPECT_NE(decoded.refusal.find(c.reason), std::wstring::npos) << WideToUtf8(decoded.refusal);
  }
}

TEST(EntryDecode, TrailingTextIgnoredMissingKeyEmptyNulEndsText) {
  std::wstring key = L"before";
  auto value = Storage::ValueFromEntryText("{\"type\":\"Note\",\"value\":{\"Text\":\"a\"}} trailing {garbage", &key);
  ASSERT_NE(value, nullptr);
  // The entry has no "key", and the caller's text is set to empty, not left as "before".
  EXPECT_EQ(key, L"");

  // The length is given because a string made from the bare literal would end at the NUL. 36 bytes
  // of JSON, the NUL, "xx" and the literal's own ending NUL make 40.
  const std::string withNul("{\"type\":\"Note\",\"value\":{\"Text\":\"a\"}}\0xx", 40);
  EXPECT_NE(Storage::ValueFromEntryText(withNul), nullptr);
  // 15 bytes, the NUL and 21 more make 37. Reading ends at the NUL, so what is parsed is an object
  // cut off after its first comma.
  const std::string cutByNul("{\"type\":\"Note\",\0\"value\":{\"Text\":\"a\"}}", 37);
  EXPECT_EQ(Storage::ValueFromEntryText(cutByNul), nullptr);
}

TEST(EntryDecode, FromEntryNeedsOwnType) {
  JSON::Value entry;
  ASSERT_TRUE(JSON::ParseText(L"{\"type\":\"Memo\",\"value\":{\"Text\":\"a\"}}", entry));
  NoteValue note;
  // Note and Memo have the same member, so only the type name in the entry can decide: the note
  // refuses what the memo reads.
  EXPECT_FALSE(note.FromEntry(entry));
  MemoValue memo;
  EXPECT_TRUE(memo.FromEntry(entry));
  EXPECT_EQ(memo.Text, L"a");
  EXPECT_FALSE(memo.IsPersistent());
  EXPECT_TRUE(note.IsPersistent());
}

// An edit whose "value" is `value`, of the record with a member of every kind.
const std::string kEditStart = "{\"key\":\"t\",\"type\":\"TestRecord\",\"value\":";
// `value` is pasted in as it is, without escaping or checking, so that cases can pass broken JSON.
// kEditStart is a constant of its own because expected byte offsets are computed from it.
std::string TestRecordEdit(const std::string& value) { return kEditStart + value + "}"; }

// The byte offset just past `prefix`, as a refusal gives it.
std::wstring At(const std::string& prefix) { return std::to_wstring(prefix.size()); }

// Every member of the record as its writer writes it.
const std::string kFullValue =
    "{\"Channels\":[1,2],\"Count\":3,\"Enabled\":false,\"Gain\":0.25,\"Name\":\"n\","
    "\"Server\":{\"Host\":\"h\",\"Port\":81},\"TalkMode\":\"Talk\"}";

// An edit that is not exactly what it claims is refused, saying why; the lenient reading of
// record files takes the same texts.
TEST(EditDecode, EditsThatAreNotWhatTheyClaimAreRefusedWithTheirReason) {
  // Here `refusal` is the whole text, compared for equality, unlike the fragments of the
  // EntryDecode table, so a changed word or offset fails the case.
  struct Case {
    const char* name;
    std::string text;
    std::wstring refusal;
  };
  // Accepted on its own, so only what is appended to it can cause a refusal.
  const std::string full = TestRecordEdit(kFullValue);
  // Offsets count bytes from 0. In the first duplicate case the prefix is 8 + 12 + 1 + 5 = 26
  // bytes, so byte 26 is the quote closing the second "type". The last case gives the length 13
  // for the 12 bytes of the object and its NUL, which the bare literal would lose.
  const Case cases[] = {
      {"two objects", full + full, L"it is not JSON: text after the JSON value at byte " + At(full)},
      {"text after the object", full + "\n;", L"it is not JSON: text after the JSON value at byte " + At(full + "\n")},
      // The offset is that of the repeated name's closing quote.
      {"duplicate member at the top", "{\"type\":\"TestRecord\",\"type\":\"Note\",\"value\":{}}",
       L"it is not JSON: duplicate member name \"type\" at byte " + At("{\"type\":\"TestRecord\",\"type")},
      {"duplicate member in value", TestRecordEdit("{\"Server\":{\"Port\":1,\"Port\":2}}"),
       L"it is not JSON: duplicate member name \"Port\" at byte " +
           At(kEditStart + "{\"Server\":{\"Port\":1,\"Port")},
      {"number for a bool", TestRecordEdit("{\"Enabled\":0}"),
       L"its \"value\" member \"Enabled\" is a number, where the record has a bool"},
      {"null for a bool", TestRecordEdit("{\"Enabled\":null}"),
       L"its \"value\" member \"Enabled\" is null, where the record has a bool"},
      {"string for a number", TestRecordEdit("{\"Count\":\"3\"}"),
       L"its \"value\" member \"Count\" is a string, where the record has a number"},
      {"object for a nested number", TestRecordEdit("{\"Server\":{\"Port\":{}}}"),
       L"its \"value\" member \"Server.Port\" is an object, where the record has a number"},
      {"bool for a string", TestRecordEdit("{\"TalkMode\":true}"),
       L"its \"value\" member \"TalkMode\" is a bool, where the record has a string"},
      {"number for an array", TestRecordEdit("{\"Channels\":5}"),
       L"its \"value\" member \"Channels\" is a number, where the record has an array"},
      {"number for a text its reader defaults", "{\"type\":\"Note\",\"value\":{\"Text\":5}}",
       L"its \"value\" member \"Text\" is a number, where the record has a string"},
      {"Latin-1 byte", TestRecordEdit("{\"Name\":\"caf\xe9\"}"),
       L"it is not JSON: invalid UTF-8 at byte " + At(kEditStart + "{\"Name\":\"caf")},
      {"NUL byte", TestRecordEdit(std::string("{\"Name\":\"a\"}\0", 13)),
       L"it is not JSON: a NUL byte at byte " + At(kEditStart + "{\"Name\":\"a\"}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Storage::DecodedEntry decoded = Storage::DecodeEditText(c.text);
    EXPECT_EQ(decoded.value, nullptr);
    EXPECT_EQ(decoded.refusal, c.refusal) << WideToUtf8(decoded.refusal);
  }
}

TEST(EditDecode, OtherRefusalsAreThoseOfRecordFiles) {
  // These fail for reasons both readings share, so the expected refusal is taken from
  // DecodeEntryText and not spelled out again.
  for (const std::string& text : {std::string("[1]"), std::string("{\"type\":\"NoSuchType\",\"value\":{}}"),
                                 TestRecordEdit("[]"), TestRecordEdit("{\"Server\":{\"Port\":70000}}")}) {
    SCOPED_TRACE(text);
    const Storage::DecodedEntry decoded = Storage::DecodeEditText(text);
    EXPECT_EQ(decoded.value, nullptr);
    EXPECT_EQ(decoded.refusal, Storage::DecodeEntryText(text).refusal);
  }
}

TEST(EditDecode, FullEditHasNoDefaultsAndPartialEditListsWhatItLeftOut) {
  // Unknown keys are not checked; a fraction member takes an integer.
  const Storage::DecodedEntry full =
      Storage::DecodeEditText(TestRecordEdit(kFullValue.substr(0, kFullValue.size() - 1) + ",\"Old\":true}"));
  // The edit is the full value with an "Old" member added before its closing brace; the record has
  // no such member, and the edit is still accepted.
  ASSERT_NE(full.value, nullptr) << WideToUtf8(full.refusal);
  EXPECT_EQ(full.key, L"t");
  EXPECT_TRUE(full.defaulted.empty());
  const auto& record = dynamic_cast<const TestRecordValue&>(*full.value);
  EXPECT_EQ(record.Name, L"n");
  EXPECT_FALSE(record.Enabled);
  EXPECT_EQ(record.Server.Port, 81);

  const Storage::DecodedEntry partial = Storage::DecodeEditText(TestRecordEdit("{\"Gain\":2,\"Server\":{\"Port\":82}}"));
  ASSERT_NE(partial.value, nullptr) << WideToUtf8(partial.refusal);
  // Seven members less Gain and Server leave five, in alphabetical order. Server counts as given
  // although only its Port was.
  EXPECT_EQ(partial.defaulted, (std::vector<std::wstring>{L"Channels", L"Count", L"Enabled", L"Name", L"TalkMode"}));
  const auto& partialRecord = dynamic_cast<const TestRecordValue&>(*partial.value);
  EXPECT_EQ(partialRecord.Gain, 2.0);
  EXPECT_EQ(partialRecord.Server.Port, 82);
  EXPECT_EQ(partialRecord.Server.Host, L"localhost");  // nested members left out are not listed
  // Count was left out and holds the record's default; `defaulted` is how a caller can tell this 7
  // from one that was written.
  EXPECT_EQ(partialRecord.Count, 7u);
}

// Stays null throughout: it serves below as the null factory to register.
Storage::ValueFactory g_factoryCalls = nullptr;
// The two factories make different types, so the type name of the created value tells which
// registration was used.
std::unique_ptr<Storage::ValueBase> FirstFactory() { return std::make_unique<NoteValue>(); }
std::unique_ptr<Storage::ValueBase> SecondFactory() { return std::make_unique<MemoValue>(); }

// The registry is shared by the whole program, so this test uses a name of its own and removes it
// before it ends.
TEST(ValueTypeRegistry, LastRegistrationWinsAndUnregisterRemoves) {
  EXPECT_EQ(Storage::ValueTypeRegistry::Create(L"RegistryProbe"), nullptr);
  Storage::ValueTypeRegistry::Register(L"RegistryProbe", &FirstFactory);
  Storage::ValueTypeRegistry::Register(L"RegistryProbe", &SecondFactory);
  auto made = Storage::ValueTypeRegistry::Create(L"RegistryProbe");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTypeName(), L"Memo");
  // A null factory replaces the one before it; Create then gives null, as for a name that is not
  // registered.
  Storage::ValueTypeRegistry::Register(L"RegistryProbe", g_factoryCalls);
  EXPECT_EQ(Storage::ValueTypeRegistry::Create(L"RegistryProbe"), nullptr);
  Storage::ValueTypeRegistry::Unregister(L"RegistryProbe");
  Storage::ValueTypeRegistry::Unregister(L"RegistryProbe");
  EXPECT_EQ(Storage::ValueTypeRegistry::Create(L"RegistryProbe"), nullptr);
  // Names are exact: no case folding.
  EXPECT_EQ(Storage::ValueTypeRegistry::Create(L"note"), nullptr);
  // "Note" is found because test_records.cpp registers it while the program starts.
  EXPECT_NE(Storage::ValueTypeRegistry::Create(L"Note"), nullptr);
}

TEST(OperationInfo, SystemRecordsHaveFreshIds) {
  // A set drops repeats, so its size counts the distinct ids: 100 from the loop and one from the
  // plain record must give 101.
  std::set<std::wstring> ids;
  for (int i = 0; i < 100; ++i) {
    auto info = Storage::MakeSystemOperationInfo(L"Op");
    EXPECT_EQ(info->source, L"System");
    EXPECT_EQ(info->operation, L"Op");
    EXPECT_EQ(info->details, L"");
    EXPECT_FALSE(info->operationId.empty());
    ids.insert(info->operationId);
  }
  auto plain = Storage::MakeOperationInfo();
  EXPECT_TRUE(plain->source.empty() && plain->operation.empty() && plain->details.empty());
  ids.insert(plain->operationId);
  EXPECT_EQ(ids.size(), 101u);
}

}  // namespace
}  // namespace storage_test
