/*
 * Stores a time base as a two-element JSON array, Num first, and reads it back after checking the
 * array's shape, element types and ranges.
 */
#include "media/time/time_base.h"

#include "foundation/json/json_value.h"

namespace media {

void TimeBase::ToJson(JSON::Value& json) const {
  json.ClearContent();
  json.Resize(2);
  json[size_t{0}].SetUInt32(Num);
  json[size_t{1}].SetUInt32(Den);
}

bool TimeBase::FromJson(const JSON::Value& json) noexcept {
  if (json.GetType() != JSON::ValueType::Array || json.ArraySize() != 2) return false;
  const JSON::Value& num = json.At(size_t{0});
  const JSON::Value& den = json.At(size_t{1});
  if (num.GetType() != JSON::ValueType::Integer || den.GetType() != JSON::ValueType::Integer) {
    return false;
  }
  // A term outside the unsigned 32-bit range is refused like any other malformed value.
  const int64_t newNum = num.GetInt64();
  const int64_t newDen = den.GetInt64();
  // Both terms are checked before either is stored, so a bad second term cannot leave a
  // half-updated base. Zero passes, so IsValid still has to be asked afterwards.
  if (newNum < 0 || newNum > UINT32_MAX || newDen < 0 || newDen > UINT32_MAX) return false;
  Num = static_cast<uint32_t>(newNum);
  Den = static_cast<uint32_t>(newDen);
  return true;
}

}  // namespace media
