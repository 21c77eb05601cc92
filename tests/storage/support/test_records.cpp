#include "support/test_records.h"

#include <stdexcept>

#include "storage/value_type_registry.h"

namespace storage_test {
namespace {

const wchar_t* ModeName(Mode mode) {
  switch (mode) {
    case Mode::Off: return L"Off";
    case Mode::Listen: return L"Listen";
    case Mode::Talk: return L"Talk";
  }
  return L"Off";
}

std::optional<Mode> ModeFromName(std::wstring_view name) {
  for (Mode mode : {Mode::Off, Mode::Listen, Mode::Talk}) {
    if (name == ModeName(mode)) return mode;
  }
  return std::nullopt;
}

const Storage::ValueTypeRegistration<TestRecordValue> g_testRecord;
const Storage::ValueTypeRegistration<NoteValue> g_note;
const Storage::ValueTypeRegistration<MemoValue> g_memo;
const Storage::ValueTypeRegistration<BrokenValue> g_broken;

}  // namespace

const Storage::FieldTable<Endpoint>& Endpoint::Fields() {
  static const Storage::FieldTable<Endpoint> table{
      Storage::Field(L"Host", &Endpoint::Host, L"localhost"),
      Storage::Field(L"Port", &Endpoint::Port, uint16_t{80}),
  };
  return table;
}

const Storage::FieldTable<TestRecord>& TestRecord::Fields() {
  static const Storage::FieldTable<TestRecord> table{
      Storage::Field(L"Name", &TestRecord::Name, L"unnamed"),
      Storage::Field(L"Count", &TestRecord::Count, 7u),
      Storage::Field(L"Enabled", &TestRecord::Enabled, true),
      Storage::Field(L"Gain", &TestRecord::Gain, 0.5),
      Storage::Field(L"Comment", &TestRecord::Comment),
      Storage::Field(L"Channels", &TestRecord::Channels),
      Storage::Field(L"Server", &TestRecord::Server, Endpoint{L"localhost", 80}),
      Storage::EnumField(L"TalkMode", &TestRecord::TalkMode, Mode::Listen, ModeName, ModeFromName),
  };
  return table;
}

void Note::ToJson(JSON::Value& json) const { json[L"Text"].SetString(Text); }

bool Note::FromJson(const JSON::Value& json) {
  Text = json.GetWStringOr(L"Text", L"");
  if (Text == L"throw") throw std::runtime_error("unreadable note");
  return Text != L"bad";
}

void Broken::ToJson(JSON::Value& json) const { json[L"left undefined"]; }

bool Broken::FromJson(const JSON::Value&) { return true; }

std::shared_ptr<const NoteValue> MakeNote(std::wstring text) {
  auto value = std::make_shared<NoteValue>();
  value->Text = std::move(text);
  return value;
}

std::shared_ptr<const MemoValue> MakeMemo(std::wstring text) {
  auto value = std::make_shared<MemoValue>();
  value->Text = std::move(text);
  return value;
}

}  // namespace storage_test
