#pragma once
// A rational time base: Num / Den seconds per unit. {1, 48000} is one sample at 48 kHz,
// {1, 1000000} one microsecond, {1, 25} one video frame at 25 Hz. A value; any thread.

#include <cstdint>

namespace JSON {
class Value;
}

namespace media {

struct TimeBase {
  uint32_t Num = 0;
  uint32_t Den = 0;

  constexpr TimeBase() noexcept = default;
  constexpr TimeBase(uint32_t num, uint32_t den) noexcept : Num(num), Den(den) {}

  // A base with a zero term counts nothing.
  constexpr bool IsValid() const noexcept { return Num != 0 && Den != 0; }

  // Equal as rational numbers: {1, 1000} == {2, 2000}.
  constexpr bool operator==(const TimeBase& other) const noexcept {
    return uint64_t{Num} * other.Den == uint64_t{other.Num} * Den;
  }

  // {Den, Num}: a frame duration turned into a frame rate and back.
  constexpr TimeBase Inverse() const noexcept { return {Den, Num}; }

  // Seconds per unit; 0.0 when Den is 0.
  double ToDouble() const noexcept { return Den != 0 ? static_cast<double>(Num) / Den : 0.0; }

  // Makes `json` the array [Num, Den].
  void ToJson(JSON::Value& json) const;
  // Reads an array of exactly two integers, each within 0 .. 4294967295. Anything else gives
  // false and leaves the base as it was; never throws.
  bool FromJson(const JSON::Value& json) noexcept;
};

}  // namespace media
