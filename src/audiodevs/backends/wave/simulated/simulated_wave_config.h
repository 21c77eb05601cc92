#pragma once
// How a simulated wave device is declared (in the wave settings file or by a test): its name,
// direction, channels and accepted formats, the skew of its clock, the signal an input records,
// the file an output records into, and the calls its failure script makes fail. Values with
// JSON field tables; one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/text/enum_name_table.h"
#include "audiodevs/backends/wave/wave_stream.h"
#include "audiodevs/backends/wave/wave_types.h"

namespace wave {

inline constexpr auto kWaveDirectionNames = MakeEnumNameTable<WaveDirection>({
    {WaveDirection::Input, L"Input"},
    {WaveDirection::Output, L"Output"},
});

inline constexpr auto kWaveCallNames = MakeEnumNameTable<WaveCall>({
    {WaveCall::GetDevCaps, L"GetDevCaps"},
    {WaveCall::Open, L"Open"},
    {WaveCall::PrepareHeader, L"PrepareHeader"},
    {WaveCall::UnprepareHeader, L"UnprepareHeader"},
    {WaveCall::AddBuffer, L"AddBuffer"},
    {WaveCall::Start, L"Start"},
    {WaveCall::Reset, L"Reset"},
    {WaveCall::Write, L"Write"},
});

// What an input device records.
enum class WaveSourceKind : uint8_t {
  Silence,
  Sine,     // Frequency and LevelDb, the same on every channel
  Ramp,     // frame n holds (n mod 32768) / 32768 of full scale on every channel
  Pattern,  // frame n, channel c holds the 16-bit code (n mod 128) x 256 + (c mod 256)
  Wav,      // the PCM of the WAVE file at Path, looped; channel c plays file channel c mod its channels
  Loop,     // what the output device named Device is given to play, in order
};

inline constexpr auto kWaveSourceKindNames = MakeEnumNameTable<WaveSourceKind>({
    {WaveSourceKind::Silence, L"Silence"},
    {WaveSourceKind::Sine, L"Sine"},
    {WaveSourceKind::Ramp, L"Ramp"},
    {WaveSourceKind::Pattern, L"Pattern"},
    {WaveSourceKind::Wav, L"Wav"},
    {WaveSourceKind::Loop, L"Loop"},
});

struct SimulatedWaveSource {
  WaveSourceKind Kind = WaveSourceKind::Silence;
  uint32_t Frequency = 1000;
  double LevelDb = 0.0;
  std::wstring Path;
  std::wstring Device;

  static const JSON::FieldTable<SimulatedWaveSource>& Fields();
};

// Calls Nth .. Nth + Count - 1 (counted from 1 per device and call over the backend's life)
// fail with Result.
struct WaveFailureRule {
  WaveCall Call = WaveCall::AddBuffer;
  uint32_t Nth = 1;
  uint32_t Count = 1;
  uint32_t Result = kWaveError;

  static const JSON::FieldTable<WaveFailureRule>& Fields();
};

struct SimulatedWaveDeviceConfig {
  std::wstring Name;  // reported with at most 31 characters
  WaveDirection Direction = WaveDirection::Input;
  uint16_t Channels = 2;             // opens with 1 up to this many
  std::vector<std::wstring> Formats;  // "PCM8", "PCM16", "PCM24", "PCM32", "Float32", "Float64"; empty: all
  std::vector<uint32_t> Rates;        // empty: any rate
  int32_t SkewPpm = 0;                // the device clock runs at rate x (1 + SkewPpm / 10^6)
  bool Default = false;               // the mapper opens it (else the first of its direction)
  SimulatedWaveSource Source;         // input devices
  std::wstring RecordPath;            // output devices: a WAVE file of what was played
  std::vector<WaveFailureRule> Failures;

  static const JSON::FieldTable<SimulatedWaveDeviceConfig>& Fields();
};

// The name of a format's sample type as the Formats list writes it; empty for none.
std::wstring_view GetWaveSampleTypeName(const WaveFormat& format) noexcept;

}  // namespace wave
