// WAVE and MPEG audio files that anyone may have written, at length: every prefix of each of the
// reference tools' files and 100000 seeded edits of their chunk and tag sizes, format fields and
// frame headers open or fail, what opens is delivered and positioned with every buffer whole and
// every loop ending, and the process's memory grows by less than 64 MiB.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/impl/library_init_term.h"
#include "support/media_file_input_check.h"
#include "support/media_file_mutation.h"
#include "support/media_file_samples.h"
#include "support/peak_memory.h"
#include "support/temp_folder.h"

namespace test_support {
namespace {

// The check of a sample by its kind.
std::string Check(bool wave, const std::string& bytes) {
  return wave ? CheckWaveFileInput(bytes) : CheckMpegFileInput(bytes);
}

class MediaFileInputSlowTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const MediaFileSample& sample : MakeWaveFileSamples(_folder.String(), 0.04)) {
      _seeds.push_back({true, ReadBytes(sample.path), sample.name});
    }
    for (const MediaFileSample& sample : MakeMpegFileSamples(_folder.String(), 0.1)) {
      _seeds.push_back({false, ReadBytes(sample.path), sample.name});
    }
    ASSERT_GT(_seeds.size(), 20u) << "sox, ffmpeg, lame or twolame failed";
    _peakBefore = PeakResidentKilobytes();
  }
  void TearDown() override {
#ifndef TREVANNA_SANITIZED
    // The sanitizers hold freed memory back for a while, which would count here.
    EXPECT_LT(PeakResidentKilobytes() - _peakBefore, 64 * 1024) << "kilobytes";
#endif
  }

  struct Seed {
    bool wave;
    std::string bytes;
    std::string name;
  };
  const media::impl::LibraryInitTerm _library;  // started once, not by every check
  TempFolder _folder{"media-file-input"};
  std::vector<Seed> _seeds;
  long _peakBefore = 0;
};

TEST_F(MediaFileInputSlowTest, EveryPrefixOfEachFile) {
  for (const Seed& seed : _seeds) {
    for (size_t length = 0; length <= seed.bytes.size(); ++length) {
      ASSERT_EQ(Check(seed.wave, seed.bytes.substr(0, length)), "") << seed.name << " prefix " << length;
    }
  }
}

TEST_F(MediaFileInputSlowTest, EditedSizesTagsAndFrameHeaders) {
  std::mt19937_64 rng(4802);
  for (int round = 0; round < 100000; ++round) {
    const Seed& seed = _seeds[rng() % _seeds.size()];
    ASSERT_EQ(Check(seed.wave, MutateMediaFile(seed.bytes, rng)), "") << seed.name << " round " << round;
  }
}

}  // namespace
}  // namespace test_support
