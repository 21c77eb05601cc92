// Media files positioned and streamed through their conversion chains, on files the reference
// tools make: after SetPositionBySeconds the first buffer starts at the wanted sample and equals
// the unpositioned decode from there (exactly for PCM, within 60 dB for MPEG-1, whose decoder
// settles over the pre-roll frames); and a whole MP3 through a 48 kHz stereo float chain equals
// ffmpeg's decode resampled by sox.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/buffers/media_buffer.h"
#include "media/files/media_file_factory.h"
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

// A stream's delivered samples as 32-bit floats, and the time stamp of the first buffer.
struct Delivered {
  std::vector<float> samples;
  int64_t firstTimestamp = -1;
  uint64_t buffers = 0;
};

// Pulls `maxFrames` frames (all when 0) of stream 0 from the file, checking that the buffers
// follow each other without gaps.
Delivered Pull(IMediaFile& file, uint32_t channels, uint64_t maxFrames = 0) {
  Delivered delivered;
  int64_t next = -1;
  for (;;) {
    MediaBuffer buffer;
    file.GetMediaData(buffer);
    if (!buffer.Audio) break;
    const AudioBuffer& audio = *buffer.Audio;
    if (delivered.firstTimestamp < 0) delivered.firstTimestamp = audio.GetTimestamp();
    if (next >= 0) {
      EXPECT_EQ(audio.GetTimestamp(), next);
    }
    next = audio.GetEndTimestamp().Samples;
    std::vector<float> samples(audio.GetNumFrames() * channels);
    EXPECT_EQ(audio.ReadFloat(samples.data(), channels, false), audio.GetNumFrames());
    delivered.samples.insert(delivered.samples.end(), samples.begin(), samples.end());
    ++delivered.buffers;
    if (maxFrames != 0 && delivered.samples.size() >= maxFrames * channels) break;
  }
  return delivered;
}

double SpanSnrDb(const float* reference, const float* test, size_t count) {
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < count; ++i) {
    signal += double(reference[i]) * reference[i];
    noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
  }
  return noise > 0 ? 10 * std::log10(signal / noise) : 1000;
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

  // The sample's file with stream 0 set up as 32-bit float at its own rate and channels.
  static MediaFilePtr OpenStreaming(const MediaFileSample& sample) {
    MediaFilePtr file = OpenMediaFile(WidePath(sample.path));
    EXPECT_TRUE(file) << sample.name;
    if (!file) return nullptr;
    const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, sample.rate, sample.channels);
    EXPECT_TRUE(file->SetupAudioStreaming(0, format, L"main")) << sample.name;
    return file;
  }

  static TempFolder* s_folder;
  static std::vector<MediaFileSample> s_samples;
};

TempFolder* MediaFilePositioningTest::s_folder = nullptr;
std::vector<MediaFileSample> MediaFilePositioningTest::s_samples;

TEST_F(MediaFilePositioningTest, TheFirstBufferAfterPositioningStartsAtTheWantedSample) {
  for (const MediaFileSample& sample : s_samples) {
    const bool pcm = sample.type != AudioCodecType::MP2 && sample.type != AudioCodecType::MP3;
    MediaFilePtr whole = OpenStreaming(sample);
    ASSERT_TRUE(whole);
    const Delivered all = Pull(*whole, uint32_t(sample.channels));
    EXPECT_EQ(all.firstTimestamp, 0) << sample.name;
    for (const double seconds : {1.5, 0.01, 2.0203}) {
      MediaFilePtr file = OpenStreaming(sample);
      ASSERT_TRUE(file->SetPositionBySeconds(seconds)) << sample.name;
      const Delivered positioned = Pull(*file, uint32_t(sample.channels), 4096);
      const int64_t wanted = int64_t(seconds * sample.rate);
      ASSERT_EQ(positioned.firstTimestamp, wanted) << sample.name << " at " << seconds;
      const size_t offset = size_t(wanted) * size_t(sample.channels);
      const size_t count = std::min(positioned.samples.size(), all.samples.size() - offset);
      ASSERT_GT(count, 1000u) << sample.name;
      const double snr = SpanSnrDb(all.samples.data() + offset, positioned.samples.data(), count);
      // MPEG-2 layer III included, whose low-rate frames' bit reservoir reaches furthest back.
      EXPECT_GE(snr, pcm ? 1000 : 60) << sample.name << " at " << seconds;
      EXPECT_NEAR(file->GetPosition(), double(wanted + int64_t(positioned.samples.size() / size_t(sample.channels))) / sample.rate,
                  1e-9);
    }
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
  const Delivered delivered = Pull(*file, 2);
  EXPECT_EQ(delivered.firstTimestamp, 0);
  // Every frame, what the decoder and the resampler hold at the end of the data included.
  EXPECT_NEAR(double(delivered.samples.size()), double(reference.size()), 2.0);
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_GE(test_support::AlignedSnrDb(reference, delivered.samples, 2, channel, 64), 60) << channel;
  }
}

}  // namespace
}  // namespace media
