/*
 * Keeps the user's capture and playback devices as JSON through one field table, and makes new
 * values that start with the audio system's default devices. A later read replaces both
 * references, even those absent from the JSON.
 */
#include "ingest/records/user_preferences.h"

#include <new>

#include "audiodevs/audio_system.h"

namespace QorIngest {
namespace {
const media::AudioSystemUse g_preferencesAudioSystemUse;
}  // namespace

const std::wstring_view UserPreferencesTypeId = L"IngestUserPreferences";

const JSON::FieldTable<UserPreferences>& UserPreferences::Fields() {
  static const JSON::FieldTable<UserPreferences> table{
      JSON::Field(L"InputAudioDevice", &UserPreferences::InputAudioDevice),
      JSON::Field(L"OutputAudioDevice", &UserPreferences::OutputAudioDevice),
  };
  return table;
}

void UserPreferences::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool UserPreferences::FromJson(const JSON::Value& json) { return Fields().Read(*this, json); }

std::unique_ptr<Storage::ValueBase> CreateUserPreferencesValue() {
  // Only a lack of memory is turned into null; any other exception, such as one from the audio
  // system, goes on to the caller.
  try {
    auto value = std::make_unique<UserPreferencesValue>();
    media::AudioSystem& audio = media::AudioSystem::Instance();
    value->InputAudioDevice = audio.MakeDefaultRef(AudioDeviceDirection::Capture);
    value->OutputAudioDevice = audio.MakeDefaultRef(AudioDeviceDirection::Playback);
    return value;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace QorIngest
