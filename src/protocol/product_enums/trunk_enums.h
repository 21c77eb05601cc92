#pragma once
// What a trunk or a panel says of itself at login, by name: the trunk's operation mode and role,
// and whether a KM5xx device is hardware or an emulator. Constant tables; any thread and any
// static initialiser may convert. A value without a name writes the empty text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/enum_name_table.h"

namespace QuorvelCommon {

enum class ETrunkOperationMode : uint32_t {
  Conference = 0,
  Proxy = 1,
};

inline constexpr auto kTrunkOperationModeNames = MakeEnumNameTable<ETrunkOperationMode>({
    {ETrunkOperationMode::Conference, L"Conference"},
    {ETrunkOperationMode::Proxy, L"Proxy"},
});

constexpr std::wstring_view TrunkOperationModeToName(ETrunkOperationMode mode) noexcept {
  return kTrunkOperationModeNames.NameOf(mode);
}
// None for an absent text and for a text that names no mode.
constexpr std::optional<ETrunkOperationMode> TrunkOperationModeFromOptionalName(
    const std::optional<std::wstring>& name) noexcept {
  return kTrunkOperationModeNames.FindOptional(name);
}

enum class ETrunkRole : uint32_t {
  Master = 0,
  Partner = 1,
  Unknown = 2,
};

inline constexpr auto kTrunkRoleNames = MakeEnumNameTable<ETrunkRole>({
    {ETrunkRole::Master, L"Master"},
    {ETrunkRole::Partner, L"Partner"},
    {ETrunkRole::Unknown, L"Unknown"},
});

constexpr std::wstring_view TrunkRoleToName(ETrunkRole role) noexcept { return kTrunkRoleNames.NameOf(role); }
// An unknown name reads as Master.
constexpr ETrunkRole TrunkRoleFromName(std::wstring_view name) noexcept { return kTrunkRoleNames.ValueOf(name); }
// None for an absent text and for a text that names no role.
constexpr std::optional<ETrunkRole> TrunkRoleFromOptionalName(const std::optional<std::wstring>& name) noexcept {
  return kTrunkRoleNames.FindOptional(name);
}

enum class EDeviceClass : uint32_t {
  Hardware = 0,
  Emulator = 1,
};

// An unknown name reads as Hardware.
inline constexpr auto kDeviceClassNames = MakeEnumNameTable<EDeviceClass>({
                                                                             {EDeviceClass::Hardware, L"Hardware"},
                                                                             {EDeviceClass::Emulator, L"Emulator"},
                                                                         })
                                              .WithDefault(EDeviceClass::Hardware, L"");

constexpr std::wstring_view DeviceClassToName(EDeviceClass deviceClass) noexcept {
  return kDeviceClassNames.NameOf(deviceClass);
}
constexpr EDeviceClass DeviceClassFromName(std::wstring_view name) noexcept { return kDeviceClassNames.ValueOf(name); }

}  // namespace QuorvelCommon
