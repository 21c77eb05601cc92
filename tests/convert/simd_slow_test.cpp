// Ten million random samples per pair and level against the scalar reference.
#include <gtest/gtest.h>

#include "support/convert_test_support.h"
#include "support/differential.h"

namespace convert {
namespace {

TEST(SimdSlowTest, EveryPairMatchesReferenceOnTenMillionSamples) {
  // One generator serves all pairs and levels, so each run gets different samples, yet the fixed
  // seed repeats the same sequence every time.
  std::mt19937_64 rng(3);
  test_helpers::ForEachSimdLevel([&](SimdLevel level) {
    for (const SampleFormat to : test_helpers::kAllFormats) {
      for (const SampleFormat from : test_helpers::kAllFormats) {
        const std::string diff = test_helpers::DiffRunAgainstReference(to, from, 10'000'000, 3, 1, rng);
        // A failed assertion leaves only the lambda, so the remaining levels are still tried.
        ASSERT_TRUE(diff.empty()) << "level " << static_cast<int>(level) << ": " << diff;
      }
    }
  });
}

// Each level converts all 2^24 values to both float types and back.
TEST(SimdSlowTest, Every24BitValueSurvivesFloatRoundTripAtEveryLevel) {
  test_helpers::ForEachSimdLevel([](SimdLevel level) {
    EXPECT_EQ(test_helpers::FloatRoundTripFailures(SampleFormat::Int24), 0u) << "level " << static_cast<int>(level);
  });
}

}  // namespace
}  // namespace convert
