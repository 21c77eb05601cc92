#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/conversion_sequence.h"

namespace media::testing {
namespace {

TEST(AudioBufferDifferentialTest, RandomSequencesFollowTheModel) {
  const ScopedPatternedAllocations patterned;
  for (uint64_t seed = 1; seed <= 10000; ++seed) {
    const std::string failure = RunConversionSequence(seed);
    ASSERT_TRUE(failure.empty()) << "seed " << seed << ": " << failure;
  }
}

}  // namespace
}  // namespace media::testing
