#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/conversion_sequence.h"

namespace media::testing {
namespace {

TEST(AudioBufferDifferentialTest, HundredThousandMoreSequences) {
  const ScopedPatternedAllocations patterned;
  for (uint64_t seed = 10001; seed <= 110000; ++seed) {
    const std::string failure = RunConversionSequence(seed);
    ASSERT_TRUE(failure.empty()) << "seed " << seed << ": " << failure;
  }
}

}  // namespace
}  // namespace media::testing
