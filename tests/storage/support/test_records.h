#pragma once
// Record types of the storage tests: a record described by a field table (with a nested
// record, an optional, an array and an enumeration), a small note that reads and writes itself,
// and a record whose JSON form cannot be written. All are registered with the value registry.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/key_storage_interface.h"
#include "storage/value.h"

namespace storage_test {

struct Endpoint {
  std::wstring Host;
  uint16_t Port = 0;
  static const JSON::FieldTable<Endpoint>& Fields();
};

enum class Mode { Off = 0, Listen = 1, Talk = 2 };

struct TestRecord {
  std::wstring Name = L"unnamed";
  uint32_t Count = 7;
  bool Enabled = true;
  double Gain = 0.5;
  std::optional<std::wstring> Comment;
  std::vector<int32_t> Channels;
  Endpoint Server{L"localhost", 80};
  Mode TalkMode = Mode::Listen;

  static constexpr std::wstring_view TypeId = L"TestRecord";
  static const JSON::FieldTable<TestRecord>& Fields();
};
using TestRecordValue = Storage::Value<TestRecord, &TestRecord::TypeId, true>;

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

// The texts of the storage's notes by key ("<not a note>" for a value of another type).
using ValueMap = std::map<std::wstring, std::wstring>;
ValueMap Notes(Storage::IKeyStorage& storage);
std::shared_ptr<const MemoValue> MakeMemo(std::wstring text);

}  // namespace storage_test
