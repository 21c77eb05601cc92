// Vectorised paths against the scalar reference: every pair, every level, lengths 0 to 67 at
// misaligned addresses with canaries, a larger random block, and the word de/interleavers.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "convert/channels/layout_convert.h"
#include "support/convert_test_support.h"
#include "support/differential.h"

namespace convert {
namespace {

using test_helpers::ForEachSimdLevel;
using test_helpers::kAllFormats;

TEST(SimdTest, SelectorForcesEachSupportedLevel) {
  ForEachSimdLevel([](SimdLevel level) { EXPECT_EQ(ActiveSimdLevel(), level); });
  // The level is shared state that outlives the test, so it is saved here and put back at the end;
  // otherwise later tests would run at the level forced below.
  const SimdLevel before = ActiveSimdLevel();
  // A level above what the processor has is lowered to the best it has.
  SetSimdLevelForTesting(SimdLevel::Avx512);
  EXPECT_EQ(ActiveSimdLevel(), BestSupportedSimdLevel());
  SetSimdLevelForTesting(before);
}

TEST(SimdTest, EveryPairMatchesReferenceForShortRunsAtEveryAlignment) {
  std::mt19937_64 rng(1);
  ForEachSimdLevel([&](SimdLevel level) {
    for (const SampleFormat to : kAllFormats) {
      for (const SampleFormat from : kAllFormats) {
        // Running past 64 means that even a step of 64 samples is followed by a tail, here of up
        // to 3.
        for (size_t count = 0; count <= 67; ++count) {
          for (size_t misalign = 0; misalign < 4; ++misalign) {
            // The two offsets add up to 3, so they are never equal: a destination at offset 0 goes
            // with a source at 3, and 1 with 2. A path that relies on both sides sharing an
            // alignment would fail.
            const std::string diff = test_helpers::DiffRunAgainstReference(to, from, count, misalign, 3 - misalign, rng);
            ASSERT_TRUE(diff.empty()) << "level " << static_cast<int>(level) << ": " << diff;
          }
        }
      }
    }
  });
}

TEST(SimdTest, EveryPairMatchesReferenceOnRandomBlock) {
  std::mt19937_64 rng(2);
  ForEachSimdLevel([&](SimdLevel level) {
    for (const SampleFormat to : kAllFormats) {
      for (const SampleFormat from : kAllFormats) {
        // 100003 is a multiple of 32 plus 3, so long vector loops run and still leave a tail.
        const std::string diff = test_helpers::DiffRunAgainstReference(to, from, 100003, 1, 2, rng);
        ASSERT_TRUE(diff.empty()) << "level " << static_cast<int>(level) << ": " << diff;
      }
    }
  });
}

// 32-bit float de/interleaving (vectorised for 2, 4 and 8 channels) against an index formula.
TEST(SimdTest, FloatDeinterleaveAndInterleaveMatchLayoutAtEveryLevel) {
  ForEachSimdLevel([](SimdLevel level) {
    for (uint32_t channels = 1; channels <= 9; ++channels) {
      // Every length up to 20 is tried, then steps of 7: 27, 34 and so on to 62.
      for (uint64_t frames = 0; frames <= 67; frames += (frames < 20 ? 1 : 7)) {
        const size_t n = frames * channels;
        std::vector<float> interleaved(n);
        // Counting up from 1 gives each sample its own value, small enough to be exact in a float,
        // so any misplaced sample is seen.
        std::iota(interleaved.begin(), interleaved.end(), 1.0f);
        // Starting 4 bytes past a 64-byte boundary, the buffer is aligned for a float but not for
        // a vector. The return buffer uses 8 bytes for the same reason.
        test_helpers::GuardedBuffer planar(n * 4, 4);
        ASSERT_TRUE(ConvertInterleavedToPlanarFloat32(reinterpret_cast<float*>(planar.data()), interleaved.data(),
                                                      frames, channels, 32, true));
        for (uint64_t f = 0; f < frames; ++f) {
          for (uint32_t c = 0; c < channels; ++c) {
            ASSERT_EQ(test_helpers::ReadAt<float>(planar.data(), c * frames + f), interleaved[f * channels + c])
                << "level " << static_cast<int>(level) << " channels " << channels << " frames " << frames;
          }
        }
        test_helpers::GuardedBuffer back(n * 4, 8);
        ASSERT_TRUE(ConvertPlanarToInterleavedFloat32(reinterpret_cast<float*>(back.data()), planar.data(), frames,
                                                      channels, 32, true));
        // With no samples the vector's pointer may be null, which memcmp must not be given even
        // for zero bytes.
        EXPECT_TRUE(n == 0 || std::memcmp(back.data(), interleaved.data(), n * 4) == 0);
        EXPECT_TRUE(planar.CanariesIntact() && back.CanariesIntact());
      }
    }
  });
}

}  // namespace
}  // namespace convert
