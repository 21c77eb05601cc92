#include "media/time/rescale.h"

namespace media {
namespace {
__extension__ typedef unsigned __int128 UInt128;
}  // namespace

bool Rescale(int64_t value, const TimeBase& from, const TimeBase& to, int64_t& out,
             RescaleRounding rounding) noexcept {
  out = 0;
  if (!from.IsValid() || !to.IsValid()) return false;
  if (value == 0) return true;
  if (from == to) {
    out = value;
    return true;
  }
  // Both factors fit in 64 bits and the magnitude in 64 bits, so the product is exact in 128.
  const uint64_t numerator = uint64_t{from.Num} * to.Den;
  const uint64_t denominator = uint64_t{to.Num} * from.Den;
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const UInt128 product = static_cast<UInt128>(magnitude) * numerator;
  UInt128 result = product / denominator;
  // Rounding of the magnitude: up for Up on positive values and for Down on negative ones.
  const bool roundMagnitudeUp = (rounding == RescaleRounding::Up && !negative) ||
                                (rounding == RescaleRounding::Down && negative);
  if (roundMagnitudeUp && product % denominator != 0) ++result;
  if (result > static_cast<UInt128>(INT64_MAX)) {
    out = INT64_MAX;
    return false;
  }
  const int64_t signedResult = static_cast<int64_t>(result);
  out = negative ? -signedResult : signedResult;
  return true;
}

}  // namespace media
