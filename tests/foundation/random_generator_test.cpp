#include "foundation/host/random_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// A second, deliberately plain transcription of the generator's rules (64-bit arithmetic,
// explicit modulo), used to check long runs and the seeding against the real class.
class ReferenceGenerator {
 public:
  ReferenceGenerator(const std::array<uint64_t, 8>& states, uint64_t mixing) : s_(states), mix_(mixing) {
    shuffle_ = 1;
    for (uint64_t& entry : table_) entry = Raw();
  }

  uint64_t Raw() {
    static constexpr uint64_t kMul[8] = {13297, 23563, 14303, 3301, 19661, 7027, 23339, 16057};
    static constexpr uint64_t kMod[8] = {32713, 32717, 32719, 32749, 32713, 32717, 32719, 32749};
    mix_ = (mix_ * 22695477 + 1) % 4294967296ull;
    const uint64_t p = mix_ / 536870912ull;  // top three of 32 bits
    uint8_t buffer[8] = {};
    for (int k = 0; k < 8; ++k) {
      s_[k] = kMul[k] * s_[k] % kMod[k];
      buffer[(p + k) % 8] = static_cast<uint8_t>((s_[k] - 1) * 256 / (kMod[k] - 1));
    }
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value * 256 + buffer[i];
    return value;
  }

  uint64_t Next() {
    shuffle_ = shuffle_ * 17509 % 32719;
    const uint64_t j = (shuffle_ - 1) * 119 / 32718;
    const uint64_t value = table_[j];
    table_[j] = Raw();
    return value;
  }

 private:
  std::array<uint64_t, 8> s_;
  uint64_t mix_;
  uint64_t shuffle_;
  std::array<uint64_t, 119> table_{};
};

TEST(RandomGeneratorTest, UnseededSequenceStartsWithKnownValues) {
  // Computed outside this code base by a separate Python transcription of the rules: all
  // generator states 1, mixing state 0, shuffle state 1, table filled with 119 raw values,
  // then ten draws through the shuffle table.
  constexpr uint64_t kExpected[10] = {
      0x408190391AD82A44ull, 0x7D52C51424ECB5D6ull, 0x78374494A862BC2Bull, 0xD469398FAB7FBCDDull,
      0xFDEF3E907D289C98ull, 0x6D588D1935BCE7E4ull, 0xEE17EE6EDA984A88ull, 0x58248C43569D99BCull,
      0xB03BBB9C85C0E24Aull, 0x3340141D7100BD07ull,
  };
  RandomGenerator generator;
  for (uint64_t expected : kExpected) EXPECT_EQ(generator.Next(), expected);
}

TEST(RandomGeneratorTest, LongRunsMatchReference) {
  RandomGenerator generator;
  ReferenceGenerator reference({1, 1, 1, 1, 1, 1, 1, 1}, 0);
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(generator.Next(), reference.Next()) << "draw " << i;
  // Raw draws continue the same generator states.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(generator.NextRaw(), reference.Raw()) << "raw " << i;
}

TEST(RandomGeneratorTest, SeedTakesMixingFromCounterAndStatesFromBytes) {
  struct Case {
    uint64_t fileTime;
    uint64_t counter;
    std::array<uint64_t, 8> states;  // bytes of (fileTime + counter) ^ F0F0F0F0DEADBEEF, 0 -> 1
    uint64_t mixing;                 // low plus high half of the counter, modulo 2^32
  };
  const Case cases[] = {
      // The sum equals the mask: every byte is 0, so every state starts at 1.
      {0xF0F0F0F0DEADBEEFull - 0x123456789ull, 0x123456789ull, {1, 1, 1, 1, 1, 1, 1, 1},
       0x23456789u + 0x1u},
      // Sum 0x0102030405060708 ^ mask = F1F2F3F4DBABB9E7 -> bytes E7 B9 AB DB F4 F3 F2 F1.
      {0x0102030405060708ull - 0xFFFFFFFF80000000ull, 0xFFFFFFFF80000000ull,
       {0xE7, 0xB9, 0xAB, 0xDB, 0xF4, 0xF3, 0xF2, 0xF1}, 0x7FFFFFFFu},
  };
  for (const Case& c : cases) {
    RandomGenerator generator(c.fileTime, c.counter);
    ReferenceGenerator reference(c.states, c.mixing);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(generator.Next(), reference.Next()) << "draw " << i;
  }
}

TEST(RandomGeneratorTest, ClockSeedLeavesTheFixedSequence) {
  RandomGenerator fixed;
  RandomGenerator seeded = RandomGenerator::SeedFromClock();
  int equal = 0;
  for (int i = 0; i < 10; ++i) equal += fixed.Next() == seeded.Next() ? 1 : 0;
  EXPECT_LT(equal, 10);
}

}  // namespace
