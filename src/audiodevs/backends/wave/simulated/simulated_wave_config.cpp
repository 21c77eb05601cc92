/*
 * Declares how the simulated wave devices are described in JSON. Each Fields function builds its
 * table on the first call and returns that same static table afterwards, pairing a key with a
 * member and, for some, a fallback value. Enum members go through NamedField, which converts
 * between values and names. The sample type names given at the end are those a device's Formats
 * list is compared with.
 */
#include "audiodevs/backends/wave/simulated/simulated_wave_config.h"

namespace wave {
namespace {

// The lambdas keep a reference to the name table, so it must outlive the static field tables built
// from it; pass a table with static lifetime, not a temporary.
template <typename Record, typename Enum, typename Table>
JSON::FieldDef<Record> NamedField(std::wstring_view key, Enum Record::*member, Enum fallback, const Table& table) {
  return JSON::EnumField(
      key, member, fallback, [&table](Enum value) { return table.NameOf(value); },
      [&table](std::wstring_view name) { return table.Find(name); });
}

}  // namespace

const JSON::FieldTable<SimulatedWaveSource>& SimulatedWaveSource::Fields() {
  static const JSON::FieldTable<SimulatedWaveSource> table{
      NamedField(L"Kind", &SimulatedWaveSource::Kind, WaveSourceKind::Silence, kWaveSourceKindNames),
      JSON::Field(L"Frequency", &SimulatedWaveSource::Frequency, uint32_t{1000}),
      JSON::Field(L"LevelDb", &SimulatedWaveSource::LevelDb, 0.0),
      JSON::Field(L"Path", &SimulatedWaveSource::Path),
      JSON::Field(L"Device", &SimulatedWaveSource::Device),
  };
  return table;
}

const JSON::FieldTable<WaveFailureRule>& WaveFailureRule::Fields() {
  static const JSON::FieldTable<WaveFailureRule> table{
      NamedField(L"Call", &WaveFailureRule::Call, WaveCall::AddBuffer, kWaveCallNames),
      JSON::Field(L"Nth", &WaveFailureRule::Nth, uint32_t{1}),
      JSON::Field(L"Count", &WaveFailureRule::Count, uint32_t{1}),
      JSON::Field(L"Result", &WaveFailureRule::Result, uint32_t{kWaveError}),
  };
  return table;
}

// The fallback direction is Input, so an output has to say so. Source matters for inputs and
// RecordPath for outputs; the backend's Open ignores the other one.
const JSON::FieldTable<SimulatedWaveDeviceConfig>& SimulatedWaveDeviceConfig::Fields() {
  static const JSON::FieldTable<SimulatedWaveDeviceConfig> table{
      JSON::Field(L"Name", &SimulatedWaveDeviceConfig::Name),
      NamedField(L"Direction", &SimulatedWaveDeviceConfig::Direction, WaveDirection::Input, kWaveDirectionNames),
      JSON::Field(L"Channels", &SimulatedWaveDeviceConfig::Channels, uint16_t{2}),
      JSON::Field(L"Formats", &SimulatedWaveDeviceConfig::Formats),
      JSON::Field(L"Rates", &SimulatedWaveDeviceConfig::Rates),
      JSON::Field(L"SkewPpm", &SimulatedWaveDeviceConfig::SkewPpm),
      JSON::Field(L"Default", &SimulatedWaveDeviceConfig::Default),
      JSON::Field(L"Source", &SimulatedWaveDeviceConfig::Source),
      JSON::Field(L"RecordPath", &SimulatedWaveDeviceConfig::RecordPath),
      JSON::Field(L"Failures", &SimulatedWaveDeviceConfig::Failures),
  };
  return table;
}

// Tag and width both count: 32 bits are Float32 or PCM32. Other combinations, such as a 16-bit
// float, give an empty view, which matches none of these names. The views point at literals and
// stay valid.
std::wstring_view GetWaveSampleTypeName(const WaveFormat& format) noexcept {
  if (format.FormatTag == kWaveTagFloat) {
    if (format.BitsPerSample == 32) return L"Float32";
    if (format.BitsPerSample == 64) return L"Float64";
  } else if (format.FormatTag == kWaveTagPcm) {
    switch (format.BitsPerSample) {
      case 8: return L"PCM8";
      case 16: return L"PCM16";
      case 24: return L"PCM24";
      case 32: return L"PCM32";
      default: break;
    }
  }
  return {};
}

}  // namespace wave
