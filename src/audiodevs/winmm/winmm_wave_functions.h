#pragma once
// The wave helpers of the platform devices and of the audio system's format trial: the wave
// format of an audio format and the texts of wave errors. Any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "media/audio_format.h"
#include "audiodevs/backends/wave/wave_types.h"

namespace media {

// The wave format of a PCM format (codec types 1 to 22): its channels and rate, the codec
// type's sample bits, block align channels x bits / 8, bytes per second block align x rate. The
// tag is 1 for the least-significant-byte-first integer types of 16 to 32 bits (3, 5, 7, 9, 11,
// 13), 3 for those of float (15, 17, 19, 21) and 0, which no device opens, for 8-bit and
// most-significant-byte-first types. Nothing for a format that is not PCM.
std::optional<wave::WaveFormat> ToWaveFormat(const AudioFormat& format);

// "Device: '<capability name>'; Error: <error text>"; when the capabilities of the device
// cannot be read with error 2, 6 or 7, the text of that failure instead.
std::wstring GetWaveInErrorText(uint32_t deviceId, uint32_t errorCode);
std::wstring GetWaveOutErrorText(uint32_t deviceId, uint32_t errorCode);

}  // namespace media
