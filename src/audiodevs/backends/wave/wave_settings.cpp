/*
 * Turns the JSON settings file into a settings record, and that record into a backend. Loading
 * reads the members through the field table and then resolves the device paths; the factory goes
 * by the backend kind alone.
 */
#include "audiodevs/backends/wave/wave_settings.h"

#include "foundation/json/json_parse.h"
#include "foundation/text/paths.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"
#ifdef TREVANNA_HAVE_ALSA
#include "audiodevs/backends/wave/alsa/alsa_wave_backend.h"
#endif

namespace wave {
namespace {

// An empty path stays empty, so an unset one does not turn into the folder itself.
void ResolvePath(const std::wstring& folder, std::wstring& path) {
  if (!path.empty() && path.front() != PathSeparatorW) path = JoinPath(folder, path.c_str());
}

}  // namespace

const JSON::FieldTable<WaveSettings>& WaveSettings::Fields() {
  static const JSON::FieldTable<WaveSettings> table{
      JSON::EnumField(
          L"Backend", &WaveSettings::Backend, WaveBackendKind::Simulated,
          [](WaveBackendKind kind) { return kWaveBackendKindNames.NameOf(kind); },
          [](std::wstring_view name) { return kWaveBackendKindNames.Find(name); }),
      JSON::Field(L"Devices", &WaveSettings::Devices),
  };
  return table;
}

bool LoadWaveSettings(const std::wstring& path, WaveSettings& settings) {
  JSON::Value json;
  if (!JSON::ParseFile(path, json) || json.GetType() != JSON::ValueType::Object) return false;
  // A fresh record, so members absent from the file end at their defaults and not at what the
  // caller's record held.
  WaveSettings read;
  WaveSettings::Fields().Read(read, json);
  const std::wstring folder = GetParentFolder(path);
  for (SimulatedWaveDeviceConfig& device : read.Devices) {
    ResolvePath(folder, device.Source.Path);
    ResolvePath(folder, device.RecordPath);
  }
  settings = std::move(read);
  return true;
}

std::unique_ptr<IWaveBackend> MakeWaveBackend(const WaveSettings& settings) {
#ifdef TREVANNA_HAVE_ALSA
  if (settings.Backend == WaveBackendKind::Alsa) return std::make_unique<AlsaWaveBackend>();
#endif
  // Reached for the ALSA kind in a build without it; the declared devices are left out, so none
  // stands in for a sound card.
  if (settings.Backend != WaveBackendKind::Simulated) return std::make_unique<SimulatedWaveBackend>(std::vector<SimulatedWaveDeviceConfig>{});
  return std::make_unique<SimulatedWaveBackend>(settings.Devices);
}

}  // namespace wave
