#pragma once
// Record types of the storage tests: a record described by a field table (the sample record of
// the field-table tests), a small note that reads and writes itself, and a record whose JSON form
// cannot be written. All are registered with the value registry.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "storage/key_storage_interface.h"
#include "storage/value.h"
#include "support/sample_record.h"

namespace storage_test {

// The record with a member of every kind, stored under the type name "TestRecord".
using test_support::Endpoint;
using test_support::Mode;
using TestRecord = test_support::SampleRecord;
inline constexpr std::wstring_view kTestRecordTypeId = L"TestRecord";
using TestRecordValue = Storage::Value<TestRecord, &kTestRecordTypeId, true>;

// A text record; its reader refuses the text "bad" and throws for the text "throw".
struct Note {
  std::wstring Text;
  static constexpr std::wstring_view TypeId = L"Note";
  void ToJson(JSON::Value& json) const;
  bool FromJson(const JSON::Value& json);
};
using NoteValue = Storage::Value<Note, &Note::TypeId, true>;

// The same record under a second, non-persistent type name.
struct Memo : Note {
  static constexpr std::wstring_view TypeId = L"Memo";
};
using MemoValue = Storage::Value<Memo, &Memo::TypeId, false>;

// Its writer leaves a member undefined, so no entry text can be made.
struct Broken {
  static constexpr std::wstring_view TypeId = L"Broken";
  void ToJson(JSON::Value& json) const;
  bool FromJson(const JSON::Value& json);
};
using BrokenValue = Storage::Value<Broken, &Broken::TypeId, true>;

std::shared_ptr<const NoteValue> MakeNote(std::wstring text);
// The record file text of the note `key` holding `text`.
std::string NoteEntryText(const std::wstring& key, const std::wstring& text);

// The texts of the storage's notes by key ("<not a note>" for a value of another type).
using ValueMap = std::map<std::wstring, std::wstring>;
ValueMap Notes(Storage::IKeyStorage& storage);
std::shared_ptr<const MemoValue> MakeMemo(std::wstring text);

}  // namespace storage_test
