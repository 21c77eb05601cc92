/*
 * Picks the index of the first format in a list that a driver can take, or -1, so the order of the
 * list decides between several usable ones. Wave devices are asked by a trial open, network units
 * are judged from their description, and other driver types follow a fixed rule. The last two
 * routes share one scan with a predicate, while the wave route has its own loop because it logs
 * each refusal.
 */
#include "audiodevs/system/select_format.h"

#include <functional>

#include "audiodevs/winmm/winmm_wave_functions.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/json/json_value.h"
#include "audiodevs/backends/wave/wave_api.h"

namespace media {
namespace {

// An empty list gives -1, as does one where no candidate passes.
int32_t FirstOf(const std::vector<AudioFormat>& candidates, const std::function<bool(const AudioFormat&)>& takes) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (takes(candidates[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

std::wstring FormatJsonText(const AudioFormat& format) {
  JSON::Value json;
  format.ToJson(json);
  return json.ToString();
}

// Opens and closes at once; the open's result.
uint32_t TryOpen(AudioDeviceDirection direction, uint32_t deviceId, const wave::WaveFormat& format) {
  wave::WaveHandle handle = nullptr;
  const bool capture = direction == AudioDeviceDirection::Capture;
  const uint32_t result = capture ? wave::WaveInOpen(&handle, deviceId, format, nullptr, 0)
                                  : wave::WaveOutOpen(&handle, deviceId, format, nullptr, 0);
  // Only a successful open leaves a handle to close, and the close must be of the same direction
  // as the open.
  if (result == wave::kWaveOk) {
    if (capture) {
      wave::WaveInClose(handle);
    } else {
      wave::WaveOutClose(handle);
    }
  }
  return result;
}

}  // namespace

int32_t SelectWinmmFormat(const std::vector<AudioFormat>& candidates, const AudioDeviceRef& ref) {
  const bool capture = ref.Type == AudioDeviceDirection::Capture;
  // A ref of another driver or direction is turned away before its device id is asked for.
  if ((!capture && ref.Type != AudioDeviceDirection::Playback) || ref.DriverType != AudioDriverType::Platform) {
    return -1;
  }
  const uint32_t deviceId = ref.GetWinmmDeviceId();
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::optional<wave::WaveFormat> format = ToWaveFormat(candidates[i]);
    // A format that is not PCM has no wave form: it fails as the device would refuse it.
    const uint32_t result = format ? TryOpen(ref.Type, deviceId, *format) : uint32_t{wave::kWaveBadFormat};
    if (result == wave::kWaveOk) return static_cast<int32_t>(i);
    if (log) {
      const std::wstring text = capture ? GetWaveInErrorText(deviceId, result) : GetWaveOutErrorText(deviceId, result);
      log->Write(L"Tried format: " + FormatJsonText(candidates[i]) + L"\nGot error code: " + std::to_wstring(result) +
                     L", description: " + text,
                 0);
    }
  }
  return -1;
}

int32_t SelectKestruneFormat(const std::vector<AudioFormat>& candidates, const KestruneUnitDescription& unit,
                             AudioDeviceDirection direction) {
  // Stays 0 for a direction that is neither of the two, so a format with one or more channels then
  // fails the limit below.
  int64_t channels = 0;
  if (direction == AudioDeviceDirection::Capture) channels = unit.Inputs;
  if (direction == AudioDeviceDirection::Playback) channels = unit.Outputs;
  return FirstOf(candidates, [&](const AudioFormat& format) {
    // Each input or output counts as two channels: with 2 inputs the limit is 4, so 4 channels
    // pass and 6 do not.
    return format.IsPcm() && (unit.SampleRate == 0 || format.GetSampleFreq() == static_cast<uint32_t>(unit.SampleRate)) &&
           int64_t{format.GetNumChans()} <= 2 * channels;
  });
}

int32_t SelectFormatByRule(const std::vector<AudioFormat>& candidates, AudioDriverType driverType) {
  switch (driverType) {
    case AudioDriverType::ASIO: return FirstOf(candidates, [](const AudioFormat& format) { return format.IsPcm(); });
    case AudioDriverType::Router:
      return FirstOf(candidates,
                     [](const AudioFormat& format) { return format.GetCodecType() == AudioCodecType::PCM32Float; });
    case AudioDriverType::Emulation:
      return FirstOf(candidates, [](const AudioFormat& format) { return format.IsPcmInterleaved(); });
    // The answer is 0 even for an empty list, so it does not prove that a candidate exists.
    case AudioDriverType::NullDevice:
    case AudioDriverType::Internet: return 0;
    default: return -1;
  }
}

}  // namespace media
