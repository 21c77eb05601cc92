#pragma once
// The two cell enumerations of the abonent record ("CellType" and "Caps"), with their name
// tables and converters: a value without a name writes the empty text, an unknown name reads 0.

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"

namespace QuorvelCommon {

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

std::wstring_view AbonentCellTypeToName(EAbonentCellType type) noexcept;
EAbonentCellType AbonentCellTypeFromName(std::wstring_view name) noexcept;

enum class EAbonentCaps : int32_t {
  WithControl = 0,
  WithoutControl = 1,
};

inline constexpr auto kAbonentCapsNames = MakeEnumNameTable<EAbonentCaps>({
    {EAbonentCaps::WithControl, L"WithControl"},
    {EAbonentCaps::WithoutControl, L"WithoutControl"},
});

std::wstring_view AbonentCapsToName(EAbonentCaps caps) noexcept;
EAbonentCaps AbonentCapsFromName(std::wstring_view name) noexcept;

}  // namespace QuorvelCommon
