// WAVE and MPEG audio files that anyone may have written: seeded edits of the reference tools'
// short files (chunk and tag sizes, format fields, frame headers) open or fail, and what opens is
// delivered, positioned and delivered again, through the same checks as the fuzz targets.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/impl/library_init_term.h"
#include "support/media_file_input_check.h"
#include "support/media_file_mutation.h"
#include "support/media_file_samples.h"
#include "support/temp_folder.h"

namespace test_support {
namespace {

TEST(MediaFileInputTest, TakesEditedFiles) {
  const media::impl::LibraryInitTerm library;  // started once, not by every check
  TempFolder folder("media-file-input");
  const std::vector<MediaFileSample> wave = MakeWaveFileSamples(folder.String(), 0.05);
  const std::vector<MediaFileSample> mpeg = MakeMpegFileSamples(folder.String(), 0.1);
  ASSERT_FALSE(wave.empty() || mpeg.empty()) << "sox, ffmpeg, lame or twolame failed";
  std::vector<std::string> waveSeeds;
  std::vector<std::string> mpegSeeds;
  for (const MediaFileSample& sample : wave) {
    waveSeeds.push_back(ReadBytes(sample.path));
    ASSERT_EQ(CheckWaveFileInput(waveSeeds.back()), "") << sample.name;
  }
  for (const MediaFileSample& sample : mpeg) {
    mpegSeeds.push_back(ReadBytes(sample.path));
    ASSERT_EQ(CheckMpegFileInput(mpegSeeds.back()), "") << sample.name;
  }
  // Files cut anywhere in their headers, tags and frames.
  for (size_t length = 0; length <= mpegSeeds.back().size(); length += 29) {
    ASSERT_EQ(CheckMpegFileInput(mpegSeeds.back().substr(0, length)), "") << "prefix " << length;
  }
  for (size_t length = 0; length <= waveSeeds[1].size(); length += 31) {
    ASSERT_EQ(CheckWaveFileInput(waveSeeds[1].substr(0, length)), "") << "prefix " << length;
  }
  std::mt19937_64 rng(4801);
  for (int round = 0; round < 1500; ++round) {
    const std::string input = MutateMediaFile(waveSeeds[rng() % waveSeeds.size()], rng);
    ASSERT_EQ(CheckWaveFileInput(input), "") << "WAVE round " << round;
  }
  for (int round = 0; round < 1500; ++round) {
    const std::string input = MutateMediaFile(mpegSeeds[rng() % mpegSeeds.size()], rng);
    ASSERT_EQ(CheckMpegFileInput(input), "") << "MPEG round " << round;
  }
}

}  // namespace
}  // namespace test_support
