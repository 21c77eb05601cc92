#pragma once
// The enumerations of abonent references and abonent cells: the kind of abonent a reference
// names ("Type"), and the cell type ("CellType") and control capability ("Caps") of an abonent
// record, with their name tables and converters. A value without a name writes the empty text;
// an unknown name reads 0.

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"

namespace QuorvelCommon {

enum class EAbonentType : uint32_t {
  Abonent = 0,  // also read from "GatewayChannel", written back as "Abonent"
  Group = 1,
};

inline constexpr auto kAbonentTypeNames = MakeEnumAliasNameTable<EAbonentType>({
    {EAbonentType::Abonent, L"Abonent"},
    {EAbonentType::Abonent, L"GatewayChannel"},
    {EAbonentType::Group, L"Group"},
});

constexpr std::wstring_view AbonentTypeToName(EAbonentType type) noexcept { return kAbonentTypeNames.NameOf(type); }
constexpr EAbonentType AbonentTypeFromName(std::wstring_view name) noexcept {
  return kAbonentTypeNames.ValueOf(name);
}

enum class EAbonentCellType : int32_t {
  Regular = 0,
  Enforced = 1,
  PreAssigned = 2,
};

inline constexpr auto kAbonentCellTypeNames = MakeEnumNameTable<EAbonentCellType>({
    {EAbonentCellType::Regular, L"Regular"},
    {EAbonentCellType::Enforced, L"Enforced"},
    {EAbonentCellType::PreAssigned, L"PreAssigned"},
});

constexpr std::wstring_view AbonentCellTypeToName(EAbonentCellType type) noexcept {
  return kAbonentCellTypeNames.NameOf(type);
}
constexpr EAbonentCellType AbonentCellTypeFromName(std::wstring_view name) noexcept {
  return kAbonentCellTypeNames.ValueOf(name);
}

enum class EAbonentCaps : int32_t {
  WithControl = 0,
  WithoutControl = 1,
};

inline constexpr auto kAbonentCapsNames = MakeEnumNameTable<EAbonentCaps>({
    {EAbonentCaps::WithControl, L"WithControl"},
    {EAbonentCaps::WithoutControl, L"WithoutControl"},
});

constexpr std::wstring_view AbonentCapsToName(EAbonentCaps caps) noexcept { return kAbonentCapsNames.NameOf(caps); }
constexpr EAbonentCaps AbonentCapsFromName(std::wstring_view name) noexcept { return kAbonentCapsNames.ValueOf(name); }

}  // namespace QuorvelCommon
