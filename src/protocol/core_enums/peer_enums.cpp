/*
 * Looks up service and operating system names in the header's constant tables, one table serving
 * both directions, so a new value needs only a row there.
 */
#include "protocol/core_enums/peer_enums.h"

std::wstring_view ServiceTypeToName(ServiceType type) noexcept { return kServiceTypeNames.NameOf(type); }

ServiceType ServiceTypeFromName(std::wstring_view name) noexcept { return kServiceTypeNames.ValueOf(name); }

std::wstring_view OperatingSystemTypeToName(OperatingSystemType type) noexcept {
  return kOperatingSystemTypeNames.NameOf(type);
}

OperatingSystemType OperatingSystemTypeFromName(std::wstring_view name) noexcept {
  return kOperatingSystemTypeNames.ValueOf(name);
}
