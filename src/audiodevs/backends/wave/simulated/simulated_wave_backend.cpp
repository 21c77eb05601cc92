/*
 * Serves configured wave devices that need no hardware. The constructor sorts the configurations
 * into an input and an output list, which do not change afterwards, so the pointers Find returns
 * stay valid for the backend's life. Open asks the device's failure script, checks the format,
 * gathers a signal source or the loop and recording of an output, and passes them to a
 * SimulatedWaveStream. Script and open counter are shared with that stream, so the counts can be
 * read here while it runs.
 */
#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"

#include <algorithm>
#include <utility>

#include "foundation/text/utf8.h"
#include "media/loggers/wave_file_writer.h"

namespace wave {
namespace {

std::shared_ptr<WaveFailureScript> MakeScript(const std::vector<WaveFailureRule>& rules) {
  std::vector<WaveFailureScript::Rule> scripted;
  for (const WaveFailureRule& rule : rules) scripted.push_back({rule.Call, rule.Nth, rule.Count, rule.Result});
  return std::make_shared<WaveFailureScript>(std::move(scripted));
}

// Channels is an upper limit, while an empty Rates or Formats list accepts everything. With 2
// channels, rate 48000 and format PCM16, a mono 16-bit stream at 48000 Hz passes and the same
// stream at 44100 Hz is refused.
bool Accepts(const SimulatedWaveDeviceConfig& config, const WaveFormat& format) {
  if (format.Channels > config.Channels) return false;
  if (!config.Rates.empty() &&
      std::find(config.Rates.begin(), config.Rates.end(), format.SamplesPerSec) == config.Rates.end()) {
    return false;
  }
  const std::wstring_view type = GetWaveSampleTypeName(format);
  return config.Formats.empty() || std::find(config.Formats.begin(), config.Formats.end(), type) != config.Formats.end();
}

}  // namespace

SimulatedWaveBackend::SimulatedWaveBackend(std::vector<SimulatedWaveDeviceConfig> devices) {
  for (SimulatedWaveDeviceConfig& config : devices) {
    std::vector<Device>& list = config.Direction == WaveDirection::Input ? inputs_ : outputs_;
    // The script must be made before config is moved into the list, since it reads
    // config.Failures.
    std::shared_ptr<WaveFailureScript> script = MakeScript(config.Failures);
    list.push_back(Device{std::move(config), std::move(script), nullptr, std::make_shared<std::atomic<uint32_t>>(0)});
  }
  // Each output that an input records gets the path between them.
  for (const Device& input : inputs_) {
    // This needs a pass of its own after both lists are filled, because an input may be declared
    // before the output it records. Inputs that record the same output share its one FIFO.
    if (input.config.Source.Kind != WaveSourceKind::Loop) continue;
    for (Device& output : outputs_) {
      if (output.config.Name == input.config.Source.Device && !output.loop) {
        output.loop = std::make_shared<WaveLoopFifo>();
      }
    }
  }
}

uint32_t SimulatedWaveBackend::GetNumDevs(WaveDirection direction) {
  return static_cast<uint32_t>(List(direction).size());
}

const SimulatedWaveBackend::Device* SimulatedWaveBackend::Find(WaveDirection direction, uint32_t deviceId) const {
  const std::vector<Device>& list = List(direction);
  // The mapper number is no index and has to be handled first. It means the first device marked
  // Default, else the first of the list, or null when the list is empty.
  if (deviceId == kWaveMapper) {
    const auto marked = std::find_if(list.begin(), list.end(), [](const Device& d) { return d.config.Default; });
    if (marked != list.end()) return &*marked;
    return list.empty() ? nullptr : &list.front();
  }
  return deviceId < list.size() ? &list[deviceId] : nullptr;
}

uint32_t SimulatedWaveBackend::GetDevCaps(WaveDirection direction, uint32_t deviceId, WaveDeviceCaps& caps) {
  const Device* device = Find(direction, deviceId);
  if (device == nullptr) return kWaveBadDeviceId;
  // A nonzero result from the script is returned in place of the call's own and leaves caps
  // untouched. A bad device number is not counted, as there is no device whose script could be
  // asked.
  if (const uint32_t injected = device->script->Next(WaveCall::GetDevCaps)) return injected;
  caps = WaveDeviceCaps{};
  const std::wstring& name = device->config.Name;
  std::copy_n(name.begin(), std::min(name.size(), kWaveNameChars - 1), caps.Name);
  caps.Channels = device->config.Channels;
  return kWaveOk;
}

uint32_t SimulatedWaveBackend::Open(WaveDirection direction, uint32_t deviceId, const WaveFormat& format,
                                   std::unique_ptr<WaveStream>& stream) {
  const Device* device = Find(direction, deviceId);
  if (device == nullptr) return kWaveBadDeviceId;
  // The script is asked before the format is checked, so an open refused for its format still
  // counts towards the failure rules.
  if (const uint32_t injected = device->script->Next(WaveCall::Open)) return injected;
  if (!Accepts(device->config, format)) return kWaveBadFormat;

  SimulatedWaveStream::Parts parts;
  parts.script = device->script;
  parts.openCount = device->open;
  if (direction == WaveDirection::Input) {
    // The FIFO stays null when no output has the name given in Source.Device; the source is then
    // made without one.
    std::shared_ptr<WaveLoopFifo> loop;
    if (device->config.Source.Kind == WaveSourceKind::Loop) {
      for (const Device& output : outputs_) {
        if (output.config.Name == device->config.Source.Device) loop = output.loop;
      }
    }
    parts.source = MakeWaveSignalSource(device->config.Source, format, std::move(loop));
    if (!parts.source) return kWaveError;
  } else {
    // Null unless some input records this output.
    parts.loop = device->loop;
    if (!device->config.RecordPath.empty()) {
      parts.recording = std::make_unique<RIFF::WaveFileWriterPcm>();
      if (!parts.recording->Open(WideToUtf8(device->config.RecordPath), format.SamplesPerSec, format.Channels,
                                 format.BitsPerSample, format.FormatTag == kWaveTagFloat, 0)) {
        return kWaveError;
      }
    }
  }
  try {
    stream = std::make_unique<SimulatedWaveStream>(direction, format, device->config.SkewPpm, std::move(parts));
  } catch (...) {
    return kWaveNoMemory;
  }
  return kWaveOk;
}

uint32_t SimulatedWaveBackend::GetOpenCount(WaveDirection direction, uint32_t deviceId) const {
  const Device* device = Find(direction, deviceId);
  return device == nullptr ? 0 : device->open->load();
}

uint32_t SimulatedWaveBackend::GetCallCount(WaveDirection direction, uint32_t deviceId, WaveCall call) const {
  const Device* device = Find(direction, deviceId);
  return device == nullptr ? 0 : device->script->GetCount(call);
}

}  // namespace wave
