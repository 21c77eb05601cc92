#pragma once
// Names one audio device: its name as the driver reports it ("Default" for the platform's
// default device), its direction and its driver type. What user preferences store and what the
// audio system resolves into a device. A plain value.

#include <cstdint>
#include <string>

#include "audiodevs/audio_device_enums.h"
#include "foundation/json/field_table.h"

namespace media {

struct AudioDeviceRef {
  std::wstring Name;
  AudioDeviceDirection Type = AudioDeviceDirection::Undefined;
  AudioDriverType DriverType = AudioDriverType::Platform;

  // The wave device this reference opens: the first input (Capture) or output (Playback)
  // device whose readable capability name equals Name exactly; the wave mapper (all bits set,
  // the system's default device) when none does, for "Default" and for any other direction.
  uint32_t GetWinmmDeviceId() const;

  // All three equal; names compare exactly.
  bool operator==(const AudioDeviceRef&) const = default;

  // Makes `json` the object {"Name", "Type": direction name, "DriverType": driver type name}.
  void ToJson(JSON::Value& json) const;
  // "Name" or empty. "Type" and "DriverType" by exact name; a missing, non-text or unknown one is
  // logged and reads as Undefined (Platform). False when `json` is not an object or a present
  // member is not a text, so a stored reference is taken only as written.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<AudioDeviceRef>& Fields();
};

}  // namespace media
