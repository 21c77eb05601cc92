#pragma once
// Exact conversion of a count from one time base into another with a chosen rounding, so that
// sample positions survive conversions between rates without drift. Any thread.

#include <cstdint>

#include "media/time/time_base.h"

namespace media {

enum class RescaleRounding : int32_t {
  TowardZero = 0,
  Up = 1,    // toward plus infinity
  Down = 2,  // toward minus infinity
};

// out = value x (from.Num x to.Den) / (from.Den x to.Num), rounded as asked, computed exactly.
// False with out 0 when a base has a zero term; false with out INT64_MAX when the magnitude of
// the result exceeds INT64_MAX. Never a partial value.
bool Rescale(int64_t value, const TimeBase& from, const TimeBase& to, int64_t& out,
             RescaleRounding rounding) noexcept;

}  // namespace media
