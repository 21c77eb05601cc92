// The MPEG decoder on streams that anyone may have written: seeded edits of short streams from
// the reference encoders, through the same checks as the decoder's fuzz target.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/mpeg_input_check.h"
#include "support/mpeg_mutation.h"
#include "support/mpeg_samples.h"
#include "support/temp_folder.h"

namespace test_support {
namespace {

TEST(MpegDecoderInputTest, TakesEditedStreams) {
  TempFolder folder("mpeg-input");
  const std::vector<MpegSample> samples = MakeMpegSamples(folder.String(), 0.1);
  ASSERT_FALSE(samples.empty()) << "sox, lame, twolame or ffmpeg failed";
  std::mt19937_64 rng(4711);
  std::vector<std::string> seeds;
  for (const MpegSample& sample : samples) {
    std::string seed = ReadBytes(sample.path);
    seed.insert(0, 1, char(rng()));
    seed.insert(0, 1, char(rng()));
    ASSERT_EQ(CheckMpegDecoderInput(seed), "") << sample.name;
    seeds.push_back(seed);
  }
  // Prefixes of one stream cut inside its information frame and its audio frames.
  for (size_t length = 0; length <= seeds[1].size(); length += 13) {
    ASSERT_EQ(CheckMpegDecoderInput(seeds[1].substr(0, length)), "") << "prefix " << length;
  }
  for (int round = 0; round < 3000; ++round) {
    std::string input = MutateMpegStream(seeds[rng() % seeds.size()], rng, 2);
    if (input.size() >= 2) input[0] = char(rng());
    ASSERT_EQ(CheckMpegDecoderInput(input), "") << "round " << round;
  }
}

}  // namespace
}  // namespace test_support
