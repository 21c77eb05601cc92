#pragma once
// A record described by a field table with a member of every kind: plain values, an optional,
// an array, a nested record and an enumeration. The field-table tests read and write it; the
// storage tests store it as a registered type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/field_table.h"

namespace test_support {

struct Endpoint {
  std::wstring Host;
  uint16_t Port = 0;
  static const JSON::FieldTable<Endpoint>& Fields() {
    static const JSON::FieldTable<Endpoint> table{
        JSON::Field(L"Host", &Endpoint::Host, L"localhost"),
        JSON::Field(L"Port", &Endpoint::Port, uint16_t{80}),
    };
    return table;
  }
};

enum class Mode { Off = 0, Listen = 1, Talk = 2 };

inline std::wstring_view ModeName(Mode mode) {
  switch (mode) {
    case Mode::Off: return L"Off";
    case Mode::Listen: return L"Listen";
    case Mode::Talk: return L"Talk";
  }
  return L"Off";
}

inline std::optional<Mode> ModeFromName(std::wstring_view name) {
  for (Mode mode : {Mode::Off, Mode::Listen, Mode::Talk}) {
    if (name == ModeName(mode)) return mode;
  }
  return std::nullopt;
}

struct SampleRecord {
  std::wstring Name = L"unnamed";
  uint32_t Count = 7;
  bool Enabled = true;
  double Gain = 0.5;
  std::optional<std::wstring> Comment;
  std::vector<int32_t> Channels;
  Endpoint Server{L"localhost", 80};
  Mode TalkMode = Mode::Listen;

  static const JSON::FieldTable<SampleRecord>& Fields() {
    static const JSON::FieldTable<SampleRecord> table{
        JSON::Field(L"Name", &SampleRecord::Name, L"unnamed"),
        JSON::Field(L"Count", &SampleRecord::Count, 7u),
        JSON::Field(L"Enabled", &SampleRecord::Enabled, true),
        JSON::Field(L"Gain", &SampleRecord::Gain, 0.5),
        JSON::Field(L"Comment", &SampleRecord::Comment),
        JSON::Field(L"Channels", &SampleRecord::Channels),
        JSON::Field(L"Server", &SampleRecord::Server, Endpoint{L"localhost", 80}),
        JSON::EnumField(L"TalkMode", &SampleRecord::TalkMode, Mode::Listen, ModeName, ModeFromName),
    };
    return table;
  }
};

}  // namespace test_support
