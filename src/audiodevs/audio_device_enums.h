#pragma once
// The small enumerations of the audio device model: a device's life-cycle state, the direction
// a device reference names ("Type") and the kind of driver behind it ("DriverType"), with their
// constant name tables (usable from any static initialiser and any thread).

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"

enum class AudioDeviceDirection : uint8_t {
  Undefined = 0,
  Capture = 1,
  Playback = 2,
};

inline constexpr auto kAudioDeviceDirectionNames = MakeEnumNameTable<AudioDeviceDirection>({
    {AudioDeviceDirection::Undefined, L"Undefined"},
    {AudioDeviceDirection::Capture, L"Capture"},
    {AudioDeviceDirection::Playback, L"Playback"},
});

enum class AudioDriverType : uint8_t {
  Platform = 0,    // the sound card devices of the system
  ASIO = 1,        // an ASIO-style driver
  Kestrune = 2,    // a network audio unit
  Router = 3,      // a routing device
  NullDevice = 4,  // no device
  Emulation = 5,   // a simulated clocked device
  Internet = 6,    // no device
};

inline constexpr auto kAudioDriverTypeNames = MakeEnumNameTable<AudioDriverType>({
    {AudioDriverType::Platform, L"Platform"},
    {AudioDriverType::ASIO, L"ASIO"},
    {AudioDriverType::Kestrune, L"Kestrune"},
    {AudioDriverType::Router, L"Router"},
    {AudioDriverType::NullDevice, L"NullDevice"},
    {AudioDriverType::Emulation, L"Emulation"},
    {AudioDriverType::Internet, L"Internet"},
});

namespace media {

enum class AudioDeviceState : uint8_t {
  Created = 0,      // constructed, or deinitialised again; nothing is open
  Initialized = 1,  // open, buffers and data thread exist, no audio flows
  Started = 2,      // audio flows
  Draining = 3,     // playback: the queued periods play out after a short delivery
  Recovery = 4,     // capture: a device call failed; the data thread retries
};

inline constexpr auto kAudioDeviceStateNames = MakeEnumNameTable<AudioDeviceState>({
    {AudioDeviceState::Created, L"Created"},
    {AudioDeviceState::Initialized, L"Initialized"},
    {AudioDeviceState::Started, L"Started"},
    {AudioDeviceState::Draining, L"Draining"},
    {AudioDeviceState::Recovery, L"Recovery"},
});

// Names of values; the empty text for a value without one.
std::wstring_view GetAudioDeviceStateName(AudioDeviceState state) noexcept;
std::wstring_view GetAudioDeviceDirectionName(AudioDeviceDirection direction) noexcept;
std::wstring_view GetAudioDriverTypeName(AudioDriverType type) noexcept;

// The value of an exact name (case counts). Any other text writes "ERROR: Can't read JSON audio
// device type. Set def value Undefined" (or "... audio driver type. Set def value Platform") to
// the debug log whatever its level, and gives Undefined (Platform).
AudioDeviceDirection ReadAudioDeviceDirection(std::wstring_view name);
AudioDriverType ReadAudioDriverType(std::wstring_view name);

}  // namespace media
