/*
 * Registers the test record types while the program starts, so entries can be decoded by type name
 * in any test, and supplies their JSON forms and the helpers that build notes, memos and entry
 * texts or collect a storage's notes.
 */
#include "support/test_records.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "storage/value_type_registry.h"

namespace storage_test {
namespace {

// The test program's record types, registered before any test runs.
const bool g_registered = [] {
  Storage::RegisterValueType<TestRecordValue>();
  Storage::RegisterValueType<NoteValue>();
  Storage::RegisterValueType<MemoValue>();
  Storage::RegisterValueType<BrokenValue>();
  return true;
}();

}  // namespace

void Note::ToJson(JSON::Value& json) const { json[L"Text"].SetString(Text); }

bool Note::FromJson(const JSON::Value& json) {
  // A missing Text, or one that is not a string, reads as empty and is accepted.
  Text = json.GetWStringOr(L"Text", L"");
  if (Text == L"throw") throw std::runtime_error("unreadable note");
  return Text != L"bad";
}

// Naming the member creates it without giving it a value.
void Broken::ToJson(JSON::Value& json) const { json[L"left undefined"]; }

bool Broken::FromJson(const JSON::Value&) { return true; }

std::shared_ptr<const NoteValue> MakeNote(std::wstring text) {
  auto value = std::make_shared<NoteValue>();
  value->Text = std::move(text);
  return value;
}

std::string NoteEntryText(const std::wstring& key, const std::wstring& text) {
  std::string entry;
  // A failure is recorded for the running test, and the entry is returned all the same.
  EXPECT_TRUE(MakeNote(text)->ToEntryText(entry, key).IsOk());
  return entry;
}

std::shared_ptr<const MemoValue> MakeMemo(std::wstring text) {
  auto value = std::make_shared<MemoValue>();
  value->Text = std::move(text);
  return value;
}

ValueMap Notes(Storage::IKeyStorage& storage) {
  ValueMap values;
  storage.ForEach([&values](const std::wstring& key, const Storage::ValuePtr& value) {
    const auto* note = dynamic_cast<const NoteValue*>(value.get());
    values[key] = note != nullptr ? note->Text : L"<not a note>";
    return true;
  });
  return values;
}

}  // namespace storage_test
