#pragma once
// The unit model codes and the controller's connection states, with their name tables: the model
// names are the "unit_type" texts units send in "dev_info". Constant tables; any thread.

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"

namespace Kestrune {

enum class UnitTypeCode : int32_t {
  KM210 = 0,
  KM480 = 1,
  KM4 = 2,
};

// An unknown code writes the empty text; an unknown name reads as the table's default, 0: the
// KM210.
inline constexpr auto kUnitTypeNames = MakeEnumNameTable<UnitTypeCode>({
    {UnitTypeCode::KM210, L"KM210"},
    {UnitTypeCode::KM480, L"KM480"},
    {UnitTypeCode::KM4, L"KM4"},
});

// The model name of a code; empty for a code not in the table.
std::wstring_view UnitTypeName(int32_t code);
// The code of a model name (exact, case-sensitive); 0 (KM210) for a name not in the table.
int32_t UnitTypeFromName(std::wstring_view name);

enum class UnitState : int32_t {
  Disconnected = 0,
  Connected = 1,  // the description is known; no audio
  RtpActive = 2,  // the unit streams
};

inline constexpr auto kUnitStateNames = MakeEnumNameTable<UnitState>({
    {UnitState::Disconnected, L"Disconnected"},
    {UnitState::Connected, L"Connected"},
    {UnitState::RtpActive, L"RtpActive"},
});

}  // namespace Kestrune
