/*
 * Checks the settings of a wave device, derives the size and number of its headers from them and
 * starts a data thread.
 */
#include "audiodevs/winmm/winmm_device_common.h"

#include <utility>

#include "audiodevs/winmm/winmm_wave_functions.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/threads/thread_starter.h"

namespace media {

ErrInfo CheckWinmmSettings(const AudioDeviceInitSettings& settings, const char* method, wave::WaveFormat& format,
                           uint32_t& headerBytes) {
  ErrInfo result(method, __FILE__, __LINE__);
  const std::optional<wave::WaveFormat> converted = ToWaveFormat(settings.Format);
  if (!converted) return result.SetText(L"Cannot init: audio format is not PCM");
  if (settings.PeriodSizeSamples == 0) return result.SetText(L"Cannot init: period size is 0");
  if (settings.BufferSizeSamples == 0) return result.SetText(L"Cannot init: buffer size is 0");
  // Multiplied in 64 bits, so that a period too large shows up instead of wrapping: 16 bits x 2
  // channels x 480 frames / 8 = 1920 bytes.
  const uint64_t bytes =
      uint64_t{converted->BitsPerSample} * converted->Channels * settings.PeriodSizeSamples / 8;
  if (bytes > UINT32_MAX) return result.SetText(L"Cannot init: period size too large");
  // The outputs are written only after the last check, so a refusal leaves them untouched.
  format = *converted;
  headerBytes = static_cast<uint32_t>(bytes);
  return result;
}

// Needs settings that passed the check, as a period of 0 would divide by zero. A buffer of 1000
// and a period of 480 give 999 / 480 + 1 = 3.
uint32_t WinmmHeaderCount(const AudioDeviceInitSettings& settings) {
  return (settings.BufferSizeSamples - 1) / settings.PeriodSizeSamples + 1;
}

std::thread StartWinmmDataThread(const char* name, bool realtime, const char* method, std::function<void()> body) {
  if (!realtime) return os::StartThread(name, std::move(body));
  // The lambda keeps only the pointer `method`, so the text must outlive the start of the thread.
  return os::StartThread(name, os::kPriorityTimeCritical, [method, body = std::move(body)] {
    if (const uint32_t refused = os::StartPriorityError()) {
      // Dropped unhandled, so it is written to the debug log.
      ErrInfo(method, __FILE__, __LINE__).SetSystemError(refused, os::kRealtimePriorityErrorText);
    }
    body();
  });
}

}  // namespace media
