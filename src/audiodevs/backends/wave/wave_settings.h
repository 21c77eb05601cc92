#pragma once
// The wave settings file of the application folder, "wave_devices.json": which backend serves
// the wave devices and, for the simulated one, the devices it declares:
//   {"Backend": "Simulated", "Devices": [{"Name": "Line In", "Direction": "Input", ...}]}
//   {"Backend": "ALSA"}
// Without the file the simulated backend serves no devices. One thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/text/enum_name_table.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_config.h"
#include "audiodevs/backends/wave/wave_backend.h"

namespace wave {

enum class WaveBackendKind : uint8_t {
  Simulated,
  Alsa,
};

inline constexpr auto kWaveBackendKindNames = MakeEnumNameTable<WaveBackendKind>({
    {WaveBackendKind::Simulated, L"Simulated"},
    {WaveBackendKind::Alsa, L"ALSA"},
});

inline constexpr const wchar_t* kWaveSettingsFileName = L"wave_devices.json";

struct WaveSettings {
  WaveBackendKind Backend = WaveBackendKind::Simulated;
  std::vector<SimulatedWaveDeviceConfig> Devices;

  static const JSON::FieldTable<WaveSettings>& Fields();
};

// Reads the settings file; a source or recording path that is not absolute is taken relative
// to the file's folder. False, leaving the defaults, when the file is missing or is not a JSON
// object; members that cannot be read keep their defaults.
bool LoadWaveSettings(const std::wstring& path, WaveSettings& settings);

// The backend the settings ask for (the ALSA one only where it was built; otherwise the
// simulated one with no devices).
std::unique_ptr<IWaveBackend> MakeWaveBackend(const WaveSettings& settings);

}  // namespace wave
