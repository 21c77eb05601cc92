#pragma once
// Date-time records in tests: one made from its fields, and a comparison of the fields a text
// form carries (the day of the week is left out).

#include <cstdint>

#include "foundation/time/unpacked_value.h"

namespace test_support {

inline UnpackedValue MakeUnpacked(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  UnpackedValue v;
  v.year = static_cast<uint16_t>(y);
  v.month = static_cast<uint16_t>(mo);
  v.day = static_cast<uint16_t>(d);
  v.hour = static_cast<uint16_t>(h);
  v.minute = static_cast<uint16_t>(mi);
  v.second = static_cast<uint16_t>(s);
  v.milliseconds = static_cast<uint16_t>(ms);
  return v;
}

inline bool SameDateTime(const UnpackedValue& a, const UnpackedValue& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.milliseconds == b.milliseconds;
}

}  // namespace test_support
