#include "audiodevs/audio_device_ref.h"

#include "foundation/json/json_value.h"

namespace media {

namespace {

// Written as its name; read by `read`, which logs what it cannot read. A missing or non-text
// member is looked up as the empty text, so it is logged like an unknown name; a present
// non-text makes the reading report false.
template <typename E>
JSON::FieldDef<AudioDeviceRef> LoggedNameField(std::wstring_view key, E AudioDeviceRef::*member,
                                                  std::wstring_view (*name)(E) noexcept,
                                                  E (*read)(std::wstring_view)) {
  return JSON::FieldDef<AudioDeviceRef>{
      key,
      [key, member, name](const AudioDeviceRef& ref, JSON::Value& object) {
        object[key].SetString(std::wstring(name(ref.*member)));
      },
      [member, read](AudioDeviceRef& ref, const JSON::Value* source) {
        const bool isText = source != nullptr && source->GetType() == JSON::ValueType::String;
        ref.*member = read(isText ? source->GetWStringView() : std::wstring_view());
        return isText || source == nullptr;
      }};
}

}  // namespace

const JSON::FieldTable<AudioDeviceRef>& AudioDeviceRef::Fields() {
  static const JSON::FieldTable<AudioDeviceRef> table{
      JSON::Field(L"Name", &AudioDeviceRef::Name),
      LoggedNameField(L"Type", &AudioDeviceRef::Type, &GetAudioDeviceDirectionName, &ReadAudioDeviceDirection),
      LoggedNameField(L"DriverType", &AudioDeviceRef::DriverType, &GetAudioDriverTypeName, &ReadAudioDriverType),
  };
  return table;
}

void AudioDeviceRef::ToJson(JSON::Value& json) const {
  json.ClearContent();  // exactly the three members
  Fields().Write(*this, json);
}

bool AudioDeviceRef::FromJson(const JSON::Value& json) { return Fields().Read(*this, json); }

}  // namespace media
