// Ten million random samples per pair and level against the scalar reference.
#include <gtest/gtest.h>

#include "support/convert_test_support.h"
#include "support/differential.h"

namespace convert {
namespace {

TEST(SimdSlowTest, EveryPairMatchesReferenceOnTenMillionSamples) {
  std::mt19937_64 rng(3);
  testing::ForEachSimdLevel([&](SimdLevel level) {
    for (const SampleFormat to : testing::kAllFormats) {
      for (const SampleFormat from : testing::kAllFormats) {
        const std::string diff = testing::DiffRunAgainstReference(to, from, 10'000'000, 3, 1, rng);
        ASSERT_TRUE(diff.empty()) << "level " << static_cast<int>(level) << ": " << diff;
      }
    }
  });
}

TEST(SimdSlowTest, Every24BitValueSurvivesFloatRoundTripAtEveryLevel) {
  testing::ForEachSimdLevel([](SimdLevel level) {
    EXPECT_EQ(testing::FloatRoundTripFailures(SampleFormat::Int24), 0u) << "level " << static_cast<int>(level);
  });
}

}  // namespace
}  // namespace convert
