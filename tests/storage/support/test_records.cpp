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

// The test program's record types, registered before any test runs.
const bool g_registered = [] {
  Storage::RegisterValueType<TestRecordValue>();
  Storage::RegisterValueType<NoteValue>();
  Storage::RegisterValueType<MemoValue>();
  Storage::RegisterValueType<BrokenValue>();
  return true;
}();

}  // namespace

const JSON::FieldTable<Endpoint>& Endpoint::Fields() {
  static const JSON::FieldTable<Endpoint> table{
      JSON::Field(L"Host", &Endpoint::Host, L"localhost"),
      JSON::Field(L"Port", &Endpoint::Port, uint16_t{80}),
  };
  return table;
}

const JSON::FieldTable<TestRecord>& TestRecord::Fields() {
  static const JSON::FieldTable<TestRecord> table{
      JSON::Field(L"Name", &TestRecord::Name, L"unnamed"),
      JSON::Field(L"Count", &TestRecord::Count, 7u),
      JSON::Field(L"Enabled", &TestRecord::Enabled, true),
      JSON::Field(L"Gain", &TestRecord::Gain, 0.5),
      JSON::Field(L"Comment", &TestRecord::Comment),
      JSON::Field(L"Channels", &TestRecord::Channels),
      JSON::Field(L"Server", &TestRecord::Server, Endpoint{L"localhost", 80}),
      JSON::EnumField(L"TalkMode", &TestRecord::TalkMode, Mode::Listen, ModeName, ModeFromName),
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
