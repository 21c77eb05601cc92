/*
 * Converts the two cell enumerations to and from text through the header's constant tables; the
 * returned names are views, so callers copy nothing and free nothing.
 */
#include "protocol/abonent_enums.h"

namespace QuorvelCommon {

std::wstring_view AbonentCellTypeToName(EAbonentCellType type) noexcept {
  return kAbonentCellTypeNames.NameOf(type);
}

EAbonentCellType AbonentCellTypeFromName(std::wstring_view name) noexcept {
  return kAbonentCellTypeNames.ValueOf(name);
}

std::wstring_view AbonentCapsToName(EAbonentCaps caps) noexcept { return kAbonentCapsNames.NameOf(caps); }

EAbonentCaps AbonentCapsFromName(std::wstring_view name) noexcept { return kAbonentCapsNames.ValueOf(name); }

}  // namespace QuorvelCommon
