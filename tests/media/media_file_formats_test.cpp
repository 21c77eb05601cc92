// WAVE and MPEG audio files made by sox, ffmpeg, lame and twolame, opened by the media file
// factory: each has ffprobe's codec, rate and channels and a duration within a frame of ffprobe's
// (two MPEG frames: ffprobe leaves out the encoder's delay and padding, which the stream holds),
// and the tags around an MPEG stream are measured as they were written.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/files/media_file_factory.h"
#include "media/files/mpeg/mpeg_v1_audio_file.h"
#include "media/impl/library_init_term.h"
#include "support/media_file_samples.h"
#include "support/media_test_support.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace media {
namespace {

using test_support::MediaFileSample;
using test_support::TempFolder;
using test_support::WidePath;

class MediaFileFormatsTest : public MediaLibraryTest {
 protected:
  static void SetUpTestSuite() {
    s_folder = new TempFolder("media-file-formats");
    s_wave = test_support::MakeWaveFileSamples(s_folder->String(), 0.7);
    s_mpeg = test_support::MakeMpegFileSamples(s_folder->String(), 1.3);
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(s_wave.empty()) << "sox or ffmpeg failed";
    ASSERT_FALSE(s_mpeg.empty()) << "sox, lame, twolame or ffmpeg failed";
  }

  // Opens the sample and checks it against ffprobe; the duration within `frames` of the
  // stream's frames.
  static MediaFilePtr OpenAndProbe(const MediaFileSample& sample) {
    MediaFilePtr file = OpenMediaFile(WidePath(sample.path));
    EXPECT_TRUE(file) << sample.name;
    if (!file) return nullptr;
    const std::map<std::string, std::string> probe = test_support::ProbeStream(sample.path);
    EXPECT_EQ(probe.at("codec_name"), sample.codec) << sample.name;
    EXPECT_EQ(file->GetStreamCount(MediaType::Audio), 1u);
    const AudioFormatPtr format = file->GetAudioStreamFormat(0);
    EXPECT_EQ(format->GetCodecType(), sample.type) << sample.name;
    EXPECT_EQ(format->GetSampleFreq(), std::stoul(probe.at("sample_rate"))) << sample.name;
    EXPECT_EQ(format->GetNumChans(), std::stoul(probe.at("channels"))) << sample.name;
    EXPECT_EQ(file->GetAudioStreamDuration(0).Rate, sample.rate);
    const bool mpeg = sample.type == AudioCodecType::MP2 || sample.type == AudioCodecType::MP3;
    const double frame = mpeg ? 1152.0 / sample.rate : 1.0 / sample.rate;
    EXPECT_NEAR(file->GetDuration(), std::stod(probe.at("duration")), (mpeg ? 2 : 1) * frame) << sample.name;
    return file;
  }

  static TempFolder* s_folder;
  static std::vector<MediaFileSample> s_wave;
  static std::vector<MediaFileSample> s_mpeg;
};

TempFolder* MediaFileFormatsTest::s_folder = nullptr;
std::vector<MediaFileSample> MediaFileFormatsTest::s_wave;
std::vector<MediaFileSample> MediaFileFormatsTest::s_mpeg;

TEST_F(MediaFileFormatsTest, WaveFilesOpenAsFfprobeSeesThem) {
  for (const MediaFileSample& sample : s_wave) OpenAndProbe(sample);
}

TEST_F(MediaFileFormatsTest, MpegFilesOpenAsFfprobeSeesThem) {
  for (const MediaFileSample& sample : s_mpeg) {
    MediaFilePtr file = OpenAndProbe(sample);
    if (!file) continue;
    const auto* mpeg = dynamic_cast<const MpegV1AudioFile*>(file.get());
    ASSERT_NE(mpeg, nullptr);
    const MpegFileTags& tags = mpeg->GetTags();
    EXPECT_EQ(tags.Id3v2Size, sample.id3v2) << sample.name;
    EXPECT_EQ(tags.Id3v1Size, sample.id3v1) << sample.name;
    EXPECT_EQ(tags.Lyrics3Size, sample.lyrics3) << sample.name;
    EXPECT_EQ(tags.ApeSize, sample.ape) << sample.name;
    EXPECT_EQ(tags.DataOffset, sample.id3v2) << sample.name;
  }
}

}  // namespace
}  // namespace media
