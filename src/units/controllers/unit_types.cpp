/*
 * Looks names and codes up in kUnitTypeNames, leaving unknown values to the table's defaults.
 */
#include "units/controllers/unit_types.h"

namespace Kestrune {

std::wstring_view UnitTypeName(int32_t code) { return kUnitTypeNames.NameOf(static_cast<UnitTypeCode>(code)); }

int32_t UnitTypeFromName(std::wstring_view name) { return static_cast<int32_t>(kUnitTypeNames.ValueOf(name)); }

}  // namespace Kestrune
