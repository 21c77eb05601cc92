// The combined random generator behind GUIDs: eight small multiplicative generators whose
// output bytes are rotated by a linear congruential mixer and drawn through a shuffle table.
// Not thread-safe: one instance serves one caller at a time (the GUID source holds a mutex).
#pragma once

#include <array>
#include <cstdint>

class RandomGenerator {
 public:
  static constexpr int kGenerators = 8;
  static constexpr int kTableSize = 119;

  // Unseeded: every generator state 1 and the mixing state 0; the sequence is fixed.
  RandomGenerator();

  // Seeded from a system file time and a performance-counter value (see SeedFromClock).
  RandomGenerator(uint64_t systemFileTime, uint64_t perfCounter);

  // Seeded from the current system file time and performance counter.
  static RandomGenerator SeedFromClock();

  // The next value of the shuffled sequence.
  uint64_t Next();

  // The next value straight from the generators, bypassing the shuffle table.
  uint64_t NextRaw();

 private:
  void FillTable();

  std::array<uint32_t, kGenerators> states_{};
  uint32_t mixing_ = 0;
  uint32_t shuffle_ = 1;
  std::array<uint64_t, kTableSize> table_{};
};
