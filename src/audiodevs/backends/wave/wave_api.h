#pragma once
// The wave-device calls: device counts and capabilities, open and close with a callback, header
// preparation, queuing, start, reset and the error texts, for input (WaveIn...) and output
// (WaveOut...) devices of the backend in force. Every call returns 0 or a WaveResult code and
// may be called from any thread, except that a device's callback must not call functions of
// the same device.

#include <cstddef>
#include <cstdint>

#include "audiodevs/backends/wave/wave_types.h"

namespace wave {

uint32_t WaveInGetNumDevs();
uint32_t WaveOutGetNumDevs();
// kWaveBadDeviceId (2), kWaveNoDriver (6) or kWaveNoMemory (7) when the record cannot be read.
uint32_t WaveInGetDevCaps(uint32_t deviceId, WaveDeviceCaps& caps);
uint32_t WaveOutGetDevCaps(uint32_t deviceId, WaveDeviceCaps& caps);

// Opens a device by number, or the default device with kWaveMapper. Formats other than integer
// PCM of 8, 16, 24 or 32 bits (tag 1) and float of 32 or 64 bits (tag 3), with matching block
// align and byte rate, are refused with kWaveBadFormat. The callback (may be null) gets the
// open message before the call returns. On failure `handle` is null.
uint32_t WaveInOpen(WaveHandle* handle, uint32_t deviceId, const WaveFormat& format, WaveCallback callback,
                    uintptr_t instance);
uint32_t WaveOutOpen(WaveHandle* handle, uint32_t deviceId, const WaveFormat& format, WaveCallback callback,
                     uintptr_t instance);
// Stops the device, returns every queued header done, sends the close message and frees the
// handle, which must not be used again.
uint32_t WaveInClose(WaveHandle handle);
uint32_t WaveOutClose(WaveHandle handle);

// Sets the prepared flag (bit 1) of a header with data; a prepared header stays prepared.
uint32_t WaveInPrepareHeader(WaveHandle handle, WaveHeader* header);
uint32_t WaveOutPrepareHeader(WaveHandle handle, WaveHeader* header);
// Clears it; kWaveStillPlaying while the header is queued.
uint32_t WaveInUnprepareHeader(WaveHandle handle, WaveHeader* header);
uint32_t WaveOutUnprepareHeader(WaveHandle handle, WaveHeader* header);

// Queues a prepared header for recording (kWaveUnprepared otherwise); its done flag and byte
// count are cleared.
uint32_t WaveInAddBuffer(WaveHandle handle, WaveHeader* header);
// Starts recording into the queued headers.
uint32_t WaveInStart(WaveHandle handle);
// Stops recording; every queued header comes back done with what it holds.
uint32_t WaveInReset(WaveHandle handle);

// Queues a prepared header for playing; the first one starts the output.
uint32_t WaveOutWrite(WaveHandle handle, WaveHeader* header);
// Stops playing; every queued header comes back done.
uint32_t WaveOutReset(WaveHandle handle);

// The text of a result code into `text` (at most `chars` - 1 characters and a terminator);
// kWaveInvalidParam without room, kWaveBadErrorNumber for an unknown code.
inline constexpr uint32_t kWaveBadErrorNumber = 9;
uint32_t WaveInGetErrorText(uint32_t code, wchar_t* text, size_t chars);
uint32_t WaveOutGetErrorText(uint32_t code, wchar_t* text, size_t chars);

// Whether a format is one the devices can be opened with (see WaveInOpen).
bool IsSupportedWaveFormat(const WaveFormat& format) noexcept;

}  // namespace wave
