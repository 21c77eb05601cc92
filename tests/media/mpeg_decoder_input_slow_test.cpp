// The MPEG decoder on streams that anyone may have written, at length: every prefix of each
// reference stream and 100000 seeded edits of frame headers and tags decode or fail, each call
// within its room, each loop to an end, and the process's memory grows by less than 64 MiB.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/mpeg_input_check.h"
#include "support/mpeg_mutation.h"
#include "support/mpeg_samples.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"

namespace test_support {
namespace {

class MpegDecoderInputSlowTest : public testing::Test {
 protected:
  void SetUp() override {
    _samples = MakeMpegSamples(_folder.String(), 0.15);
    ASSERT_FALSE(_samples.empty()) << "sox, lame, twolame or ffmpeg failed";
    _peakBefore = PeakResidentKilobytes();
  }
  void TearDown() override {
#ifndef TREVANNA_SANITIZED
    // The sanitizers hold freed memory back for a while, which would count here.
    EXPECT_LT(PeakResidentKilobytes() - _peakBefore, 64 * 1024) << "kilobytes";
#endif
  }

  TempFolder _folder{"mpeg-input"};
  std::vector<MpegSample> _samples;
  long _peakBefore = 0;
};

TEST_F(MpegDecoderInputSlowTest, EveryPrefixOfEachStream) {
  std::mt19937_64 rng(4712);
  for (const MpegSample& sample : _samples) {
    const std::string stream = ReadBytes(sample.path);
    for (size_t length = 0; length <= stream.size(); ++length) {
      std::string input = stream.substr(0, length);
      input.insert(0, 1, char(rng()));
      input.insert(0, 1, char(rng()));
      ASSERT_EQ(CheckMpegDecoderInput(input), "") << sample.name << " prefix " << length;
    }
  }
}

TEST_F(MpegDecoderInputSlowTest, EditedHeadersAndTags) {
  std::mt19937_64 rng(4713);
  std::vector<std::string> seeds;
  for (const MpegSample& sample : _samples) seeds.push_back(std::string(2, '\0') + ReadBytes(sample.path));
  for (int round = 0; round < 100000; ++round) {
    std::string input = MutateMpegStream(seeds[rng() % seeds.size()], rng, 2);
    input[0] = char(rng());
    input[1] = char(rng());
    ASSERT_EQ(CheckMpegDecoderInput(input), "") << "round " << round;
  }
}

}  // namespace
}  // namespace test_support
