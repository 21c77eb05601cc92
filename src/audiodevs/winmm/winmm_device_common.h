#pragma once
// What the wave capture and playback devices share: the checks of their settings, the number
// of headers and the start of their data thread. Control thread.

#include <cstdint>
#include <functional>
#include <thread>

#include "audiodevs/audio_device_init_settings.h"
#include "foundation/errors/err_info.h"
#include "platform/wave/wave_types.h"

namespace media {

// Refuses, with an error of `method`, settings no wave device can run with: a format that is
// not PCM, a period or a buffer of 0 frames, a period too large for one header. Otherwise fills
// the wave format and the bytes of one header (bits x channels x period / 8).
ErrInfo CheckWinmmSettings(const AudioDeviceInitSettings& settings, const char* method, wave::WaveFormat& format,
                           uint32_t& headerBytes);

// Headers for the buffer: ceil(BufferSizeSamples / PeriodSizeSamples).
uint32_t WinmmHeaderCount(const AudioDeviceInitSettings& settings);

// Starts a data thread, at time-critical priority when `realtime` is set. A refused priority is
// reported under `method` with "Can not set realtime priority" in the debug log; the thread
// runs on at its own priority.
std::thread StartWinmmDataThread(const char* name, bool realtime, const char* method, std::function<void()> body);

}  // namespace media
