/*
 * Converts the audio enumerations to their names and back through the constant name tables. The
 * name getters are plain lookups, while the two readers share one template that takes a fallback
 * value, so a text without a match still yields a usable enumeration value.
 */
#include "audiodevs/audio_device_enums.h"

#include <memory>
#include <string>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"

namespace media {

namespace {

template <typename E, typename Table>
E ReadOrLog(const Table& table, std::wstring_view name, E fallback, std::wstring_view what) {
  if (const std::optional<E> value = table.Find(name)) return *value;
  // There may be no environment log; the fallback is then returned just the same, only without a
  // message.
  if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) {
    log->WriteAlways(L"ERROR: Can't read JSON audio " + std::wstring(what) + L". Set def value " +
                     std::wstring(table.NameOf(fallback)));
  }
  // An unknown direction thus ends as Undefined, an unknown driver type as Platform.
  return fallback;
}

}  // namespace

std::wstring_view GetAudioDeviceStateName(AudioDeviceState state) noexcept {
  return kAudioDeviceStateNames.NameOf(state);
}

std::wstring_view GetAudioDeviceDirectionName(AudioDeviceDirection direction) noexcept {
  return kAudioDeviceDirectionNames.NameOf(direction);
}

std::wstring_view GetAudioDriverTypeName(AudioDriverType type) noexcept { return kAudioDriverTypeNames.NameOf(type); }

AudioDeviceDirection ReadAudioDeviceDirection(std::wstring_view name) {
  return ReadOrLog(kAudioDeviceDirectionNames, name, AudioDeviceDirection::Undefined, L"device type");
}

AudioDriverType ReadAudioDriverType(std::wstring_view name) {
  return ReadOrLog(kAudioDriverTypeNames, name, AudioDriverType::Platform, L"driver type");
}

}  // namespace media
