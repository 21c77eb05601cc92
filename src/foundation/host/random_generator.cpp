/*
 * Produces 64-bit pseudo-random values from a reproducible state. The constructors set the
 * generator states and the mixer first, then fill the table, which already advances both 119
 * times. After that, each shuffled draw takes one table entry and replaces it with a fresh raw
 * value.
 */
#include "foundation/host/random_generator.h"

#include "foundation/time/perf_counter.h"
#include "foundation/time/system_file_time.h"

namespace {

struct Lehmer {
  uint32_t multiplier;
  uint32_t modulus;  // prime; multiplier * (modulus - 1) stays below 2^32
};

constexpr std::array<Lehmer, RandomGenerator::kGenerators> kLehmers = {{
    {13297, 32713},
    {23563, 32717},
    {14303, 32719},
    {3301, 32749},
    {19661, 32713},
    {7027, 32717},
    {23339, 32719},
    {16057, 32749},
}};

constexpr uint32_t kMixingMultiplier = 22695477;
constexpr uint32_t kShuffleMultiplier = 17509;
constexpr uint32_t kShuffleModulus = 32719;
constexpr uint64_t kSeedMask = 0xF0F0F0F0DEADBEEFull;

}  // namespace

RandomGenerator::RandomGenerator() {
  states_.fill(1);
  mixing_ = 0;
  FillTable();
}

RandomGenerator::RandomGenerator(uint64_t systemFileTime, uint64_t perfCounter) {
  mixing_ = static_cast<uint32_t>(perfCounter) + static_cast<uint32_t>(perfCounter >> 32);
  // Each byte of c seeds one generator; 1 to 255 lies below every modulus, so it is a valid state.
  const uint64_t c = (systemFileTime + perfCounter) ^ kSeedMask;
  for (int k = 0; k < kGenerators; ++k) {
    const uint32_t byte = static_cast<uint32_t>(c >> (8 * k)) & 0xFF;
    // A zero state would stay zero forever.
    states_[k] = byte != 0 ? byte : 1;
  }
  FillTable();
}

RandomGenerator RandomGenerator::SeedFromClock() {
  uint64_t fileTime = 0;
  GetSystemFileTime(fileTime);
  return RandomGenerator(fileTime, GetPerfCounter());
}

uint64_t RandomGenerator::NextRaw() {
  mixing_ = mixing_ * kMixingMultiplier + 1;
  // The top three bits, 0 to 7, choose which byte generator 0 fills.
  const uint32_t start = mixing_ >> 29;
  uint64_t value = 0;
  for (uint32_t k = 0; k < kGenerators; ++k) {
    const Lehmer& g = kLehmers[k];
    states_[k] = states_[k] * g.multiplier % g.modulus;
    // Maps states 1..modulus-1 onto 0..255; subtracting 1 keeps the largest state from giving 256.
    const uint64_t byte = (states_[k] - 1) * 256u / (g.modulus - 1);
    // Positions wrap without colliding: with start 6, generator 2 fills byte 0.
    value |= byte << (8 * ((start + k) % 8));
  }
  return value;
}

void RandomGenerator::FillTable() {
  shuffle_ = 1;
  for (uint64_t& entry : table_) entry = NextRaw();
}

uint64_t RandomGenerator::Next() {
  shuffle_ = shuffle_ * kShuffleMultiplier % kShuffleModulus;
  // Scales 1..32718 to 0..118; the first draw has shuffle_ 17509, giving slot 63.
  const uint32_t j = (shuffle_ - 1) * kTableSize / (kShuffleModulus - 1);
  const uint64_t value = table_[j];
  table_[j] = NextRaw();
  return value;
}
