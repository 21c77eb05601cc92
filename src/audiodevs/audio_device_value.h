#pragma once
// An audio device reference as a persistent stored value, "AudioDevice", registered by
// RegisterAudiodevsStoredTypes.

#include <string_view>

#include "audiodevs/audio_device_ref.h"
#include "storage/value.h"

namespace QuorvelCommon {

inline constexpr std::wstring_view AudioDeviceTypeId = L"AudioDevice";
using AudioDeviceValue = Storage::Value<media::AudioDeviceRef, &AudioDeviceTypeId, true>;

}  // namespace QuorvelCommon
