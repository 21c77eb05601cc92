#pragma once
// The format choices of the audio system by driver type: the first candidate a device can take.
// Any thread.

#include <cstdint>
#include <vector>

#include "audiodevs/audio_device_ref.h"
#include "audiodevs/units/kestrune_unit.h"
#include "media/audio_format.h"

namespace media {

// Opens the wave device of `ref` (Platform, Capture or Playback) with each candidate in turn and
// closes it again; the first that opens gives its index, else -1. Each failed candidate writes
// "Tried format: <JSON>\nGot error code: <n>, description: <text>" at level 0; a candidate that
// is not PCM fails without an open.
int32_t SelectWinmmFormat(const std::vector<AudioFormat>& candidates, const AudioDeviceRef& ref);

// A unit takes PCM at its own rate (any when it reports none) with at most twice its inputs
// (Capture) or outputs (Playback) as channels.
int32_t SelectKestruneFormat(const std::vector<AudioFormat>& candidates, const KestruneUnitDescription& unit,
                             AudioDeviceDirection direction);

// ASIO: the first PCM candidate; Router: the first interleaved 32-bit float one; Emulation: the
// first interleaved PCM one; NullDevice and Internet: 0 whatever the candidates; -1 otherwise
// and for Platform and Kestrune, which need the device.
int32_t SelectFormatByRule(const std::vector<AudioFormat>& candidates, AudioDriverType driverType);

}  // namespace media
