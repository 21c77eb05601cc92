/*
 * Converts device types through the constant name table and sorts them into classes by their
 * numeric values.
 */
#include "protocol/core_enums/device_type.h"

std::wstring_view DeviceTypeToName(DeviceType type) noexcept { return kDeviceTypeNames.NameOf(type); }

DeviceType DeviceTypeFromName(std::wstring_view name) noexcept { return kDeviceTypeNames.ValueOf(name); }

// Absent and unknown names both end at the table's default.
DeviceType DeviceTypeFromOptionalName(const std::optional<std::wstring>& name) noexcept {
  return kDeviceTypeNames.FindOptional(name).value_or(kDeviceTypeNames.DefaultValue());
}

bool IsPtpPanelDeviceType(DeviceType type) noexcept {
  const auto value = static_cast<int32_t>(type);
  // The gap leaves out 9 to 11; renumbering the enumeration would break these ranges.
  return (value >= 4 && value <= 8) || (value >= 12 && value <= 21);
}

uint32_t DefaultRtpAudioDataLength(DeviceType type) noexcept {
  if (type == DeviceType::Desktop) return 10;
  return IsPtpPanelDeviceType(type) ? 2 : 1;
}

bool IsVantroDeviceType(DeviceType type, uint32_t version) noexcept {
  return type == DeviceType::VANTRO && version <= 2;
}
