#pragma once
// Powers of ten as 64-bit integers, 10^0 to 10^19: shared by number reading and writing.

#include <array>
#include <cstddef>
#include <cstdint>

namespace JSON {

inline constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t value = 1;
  for (size_t i = 0; i < powers.size(); ++i, value *= 10) powers[i] = value;
  return powers;
}();

}  // namespace JSON
