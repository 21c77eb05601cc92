#pragma once
// The record "IngestUserPreferences": the audio devices the user chose for capture and
// playback. Kept on disk. A new value names the audio system's default devices.

#include <memory>
#include <string_view>

#include "audiodevs/audio_device_ref.h"
#include "foundation/json/field_table.h"
#include "storage/value.h"

namespace QorIngest {

struct UserPreferences {
  media::AudioDeviceRef InputAudioDevice;
  media::AudioDeviceRef OutputAudioDevice;

  bool operator==(const UserPreferences&) const = default;

  void ToJson(JSON::Value& json) const;
  // Each reference from its object, or as from an empty one when absent. False when `json` is not
  // an object, a reference is not an object or one of its members is not of its type.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<UserPreferences>& Fields();
};

extern const std::wstring_view UserPreferencesTypeId;  // "IngestUserPreferences"
using UserPreferencesValue = Storage::Value<UserPreferences, &UserPreferencesTypeId, true>;

// The registry's factory: the default capture and playback devices of the audio system; null
// when memory runs out.
std::unique_ptr<Storage::ValueBase> CreateUserPreferencesValue();

}  // namespace QorIngest
