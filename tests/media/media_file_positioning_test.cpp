// Media files positioned and streamed through their conversion chains, on files the reference
// tools make: after SetPositionBySeconds the first buffer starts at the wanted sample and equals
// ffmpeg's decode of the whole file from there (exactly for PCM, within 60 dB for MPEG audio,
// whose decoder settles over the pre-roll frames), also on streams of frames too short for the
// decoder library's first search and at random positions; and a whole MP3 through a 48 kHz
// stereo float chain equals ffmpeg's decode resampled by sox.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/buffers/media_buffer.h"
#include "media/files/media_file_factory.h"
#include "support/media_file_pull.h"
#include "support/media_file_samples.h"
#include "support/media_test_support.h"
#include "support/temp_folder.h"
#include "support/tone_check.h"
#include "support/tool_run.h"

namespace media {
namespace {

using test_support::MediaFileSample;
using test_support::TempFolder;
using test_support::WidePath;

// The sample's file with stream 0 set up as 32-bit float at its own rate and channels.
MediaFilePtr OpenStreaming(const MediaFileSample& sample) {
  MediaFilePtr file = OpenMediaFile(WidePath(sample.path));
  EXPECT_TRUE(file) << sample.name;
  if (!file) return nullptr;
  const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, sample.rate, sample.channels);
  EXPECT_TRUE(file->SetupAudioStreaming(0, format, L"main")) << sample.name;
  return file;
}

// Positions the sample's file at `seconds` and checks its first 4096 frames against
// `reference`, ffmpeg's decode of the whole file: they start at the wanted sample and match it
// from there.
void ExpectPositionedRead(const MediaFileSample& sample, const std::vector<float>& reference, double seconds,
                          double minimumSnrDb) {
  MediaFilePtr file = OpenStreaming(sample);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetPositionBySeconds(seconds)) << sample.name;
  const size_t channels = size_t(sample.channels);
  const test_support::PulledStream positioned = test_support::PullStream(*file, uint32_t(channels), 4096);
  const int64_t wanted = int64_t(seconds * sample.rate);
  ASSERT_EQ(positioned.firstTimestamp, wanted) << sample.name << " at " << seconds;
  const size_t offset = size_t(wanted) * channels;
  ASSERT_LT(offset, reference.size()) << sample.name << " at " << seconds;
  const size_t count = std::min(positioned.samples.size(), reference.size() - offset);
  ASSERT_GT(count, std::min<size_t>(1000, reference.size() - offset)) << sample.name << " at " << seconds;
  const double snr = test_support::SpanSnrDb(reference.data() + offset, positioned.samples.data(), count);
  EXPECT_GE(snr, minimumSnrDb) << sample.name << " at " << seconds;
  EXPECT_NEAR(file->GetPosition(), double(wanted + int64_t(positioned.samples.size() / channels)) / sample.rate, 1e-9);
}

class MediaFilePositioningTest : public MediaLibraryTest {
 protected:
  static void SetUpTestSuite() {
    s_folder = new TempFolder("media-file-positioning");
    for (const MediaFileSample& sample : test_support::MakeWaveFileSamples(s_folder->String(), 3.0)) {
      if (sample.name == "s16.wav" || sample.name == "mp2-in.wav" || sample.name == "mp3-in.wav") s_samples.push_back(sample);
    }
    for (const MediaFileSample& sample : test_support::MakeMpegFileSamples(s_folder->String(), 3.0)) {
      if (sample.name == "cbr.mp3" || sample.name == "vbr.mp3" || sample.name == "layer2.mp2" ||
          sample.name == "mpeg2-22k.mp3") {
        s_samples.push_back(sample);
      }
    }
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
    s_samples.clear();
  }
  void SetUp() override { ASSERT_EQ(s_samples.size(), 7u) << "sox, ffmpeg, lame or twolame failed"; }

  static TempFolder* s_folder;
  static std::vector<MediaFileSample> s_samples;
};

TempFolder* MediaFilePositioningTest::s_folder = nullptr;
std::vector<MediaFileSample> MediaFilePositioningTest::s_samples;

TEST_F(MediaFilePositioningTest, TheFirstBufferAfterPositioningStartsAtTheWantedSample) {
  for (const MediaFileSample& sample : s_samples) {
    const bool pcm = sample.type != AudioCodecType::MP2 && sample.type != AudioCodecType::MP3;
    const std::vector<float> reference = test_support::FfmpegDecodeOfEveryFrame(sample.path, sample.channels);
    ASSERT_FALSE(reference.empty()) << sample.name;
    for (const double seconds : {1.5, 0.01, 2.0203}) ExpectPositionedRead(sample, reference, seconds, pcm ? 1000 : 60);
  }
}

TEST_F(MediaFilePositioningTest, StreamsOfShortFramesPositionExactlyAtRandomPositions) {
  // Frames of 72 to 192 bytes: shorter than what the decoder library reads before its first
  // frame, so that a stream's first frames reach it over several feeds.
  struct Recipe {
    const char* name;
    uint32_t rate;
    std::vector<std::string> codec;
  };
  const std::vector<Recipe> recipes = {
      {"short-frames.mp3", 48000, {"-c:a", "libmp3lame", "-b:a", "64k"}},
      {"short-frames.mp2", 48000, {"-c:a", "mp2", "-b:a", "64k"}},
      {"mpeg25-8k.mp3", 8000, {"-c:a", "libmp3lame", "-b:a", "8k"}},
      {"vbr-no-xing.mp3", 48000, {"-c:a", "libmp3lame", "-q:a", "9", "-write_xing", "0"}},
  };
  std::mt19937 random(62);
  for (const Recipe& recipe : recipes) {
    const std::string source = s_folder->Sub(std::string(recipe.name) + ".wav");
    ASSERT_EQ(test_support::RunTool({"sox", "-n", "-r", std::to_string(recipe.rate), "-c", "1", "-b", "16", source,
                                     "synth", "4", "sine", "100-3000", "sine", "2500-150", "vol", "0.4"})
                  .exitCode,
              0);
    MediaFileSample sample{recipe.name, s_folder->Sub(recipe.name), "", recipe.rate, 1,
                           std::string(recipe.name).ends_with(".mp2") ? AudioCodecType::MP2 : AudioCodecType::MP3};
    std::vector<std::string> encode = {"ffmpeg", "-nostdin", "-v", "error", "-i", source};
    encode.insert(encode.end(), recipe.codec.begin(), recipe.codec.end());
    encode.insert(encode.end(), {"-ar", std::to_string(recipe.rate), "-ac", "1", "-y", sample.path});
    ASSERT_EQ(test_support::RunTool(encode).exitCode, 0) << recipe.name;
    const std::vector<float> reference = test_support::FfmpegDecodeOfEveryFrame(sample.path, 1);
    ASSERT_GT(reference.size(), 3u * recipe.rate) << recipe.name;
    std::uniform_real_distribution<double> position(0.0, 3.5);
    for (int i = 0; i < 25; ++i) ExpectPositionedRead(sample, reference, position(random), 60);
  }
}

TEST_F(MediaFilePositioningTest, AWholeFileThroughA48kHzChainEqualsFfmpegResampledBySox) {
  // A layer III stream without the information tag, so that ffmpeg keeps the encoder's delay as
  // the decoder does and the two line up on a whole sample at 48 kHz.
  const std::string source = s_folder->Sub("chain-source.wav");
  ASSERT_EQ(test_support::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", "4", "sine",
                                   "200-6000", "sine", "5000-300", "vol", "0.5"})
                .exitCode,
            0);
  const std::string mp3 = s_folder->Sub("chain.mp3");
  ASSERT_EQ(test_support::RunTool({"lame", "--quiet", "-t", "-b", "192", source, mp3}).exitCode, 0);
  const std::string decoded = s_folder->Sub("chain-ffmpeg.wav");
  ASSERT_EQ(test_support::RunTool({"ffmpeg", "-nostdin", "-v", "error", "-c:a", "mp3float", "-i", mp3, "-c:a",
                                   "pcm_f32le", "-y", decoded})
                .exitCode,
            0);
  const std::string resampled = s_folder->Sub("chain-sox.wav");
  ASSERT_EQ(test_support::RunTool({"sox", decoded, "-r", "48000", resampled}).exitCode, 0);
  const std::vector<float> reference = test_support::DecodeToFloat(resampled, "", 2);
  ASSERT_FALSE(reference.empty());

  MediaFilePtr file = OpenMediaFile(WidePath(mp3));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetupAudioStreaming(0, std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 48000, 2), L"out"));
  EXPECT_EQ(file->GetAudioStreamingDuration(0).Rate, 48000u);
  const test_support::PulledStream delivered = test_support::PullStream(*file, 2);
  EXPECT_EQ(delivered.firstTimestamp, 0);
  // Every frame, what the decoder and the resampler hold at the end of the data included.
  EXPECT_NEAR(double(delivered.samples.size()), double(reference.size()), 2.0);
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_GE(test_support::AlignedSnrDb(reference, delivered.samples, 2, channel, 64), 60) << channel;
  }
}

}  // namespace
}  // namespace media
