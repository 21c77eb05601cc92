// Whole files streamed through their conversion chains, against ffmpeg's decode: a stream
// delivers every frame of the file, what its decoder and its resampler still hold at the end of
// the data included, and its last 100 ms equal ffmpeg's where no resampler is in the chain; after
// the end, a positioned stream delivers the rest of the file from the wanted sample, nothing held
// from before. The MPEG files carry no information tag, so that ffmpeg keeps the encoder's delay
// and padding as the decoder does. A file of a single frame, which no second header shows to be
// one, gives that frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/buffers/media_buffer.h"
#include "media/files/media_file_factory.h"
#include "support/media_file_pull.h"
#include "support/media_file_samples.h"
#include "support/media_test_support.h"
#include "support/mpeg_frame_spans.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace media {
namespace {

using test_support::TempFolder;
using test_support::WidePath;

struct WholeStreamCase {
  std::string file;
  uint32_t rate;  // the file's
  int channels;
  std::vector<std::string> encoding;  // ffmpeg's output options for a tone of 2.3 s
  uint32_t wantedRate;
};

// SNR in dB of the last `count` samples of `test` against the last `count` of `reference`.
double TailSnrDb(const std::vector<float>& reference, const std::vector<float>& test, size_t count) {
  return test_support::SpanSnrDb(reference.data() + reference.size() - count, test.data() + test.size() - count, count);
}

class MediaFileWholeStreamTest : public MediaLibraryTest {
 protected:
  void SetUp() override { _folder = std::make_unique<TempFolder>("media-file-whole-stream"); }

  std::unique_ptr<TempFolder> _folder;
};

TEST_F(MediaFileWholeStreamTest, AStreamDeliversEveryFrameOfTheFile) {
  const std::vector<WholeStreamCase> cases = {
      {"mono-96k.mp3", 48000, 1, {"-c:a", "libmp3lame", "-b:a", "96k", "-write_xing", "0"}, 48000},
      {"stereo.mp2", 44100, 2, {"-c:a", "mp2", "-b:a", "192k"}, 44100},
      {"mpeg25-8k.mp3", 8000, 1, {"-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0"}, 48000},
      {"s16-44k.wav", 44100, 2, {"-c:a", "pcm_s16le"}, 48000},
  };
  for (const WholeStreamCase& test : cases) {
    SCOPED_TRACE(test.file);
    const std::string path = _folder->Sub(test.file);
    std::vector<std::string> make = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=330:duration=2.3:sample_rate=" + std::to_string(test.rate),
                                     "-ac", std::to_string(test.channels)};
    make.insert(make.end(), test.encoding.begin(), test.encoding.end());
    make.insert(make.end(), {"-y", path});
    ASSERT_EQ(test_support::RunTool(make).exitCode, 0);
    const std::vector<float> reference = test_support::DecodeToFloat(path, "", test.channels);
    ASSERT_FALSE(reference.empty());
    const uint64_t referenceFrames = reference.size() / size_t(test.channels);
    // ffmpeg's frames at the wanted rate: the exact ratio, which the resampler meets within a frame.
    const double wantedFrames = double(referenceFrames) * test.wantedRate / test.rate;
    const bool resampled = test.wantedRate != test.rate;

    MediaFilePtr file = OpenMediaFile(WidePath(path));
    ASSERT_TRUE(file);
    const auto wanted = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, test.wantedRate, test.channels);
    ASSERT_TRUE(file->SetupAudioStreaming(0, wanted, L"whole"));
    const test_support::PulledStream whole = test_support::PullStream(*file, uint32_t(test.channels));
    const uint64_t frames = whole.samples.size() / size_t(test.channels);
    EXPECT_EQ(whole.firstTimestamp, 0);
    EXPECT_LE(std::abs(double(frames) - wantedFrames), resampled ? 1.0 : 0.0) << frames << " against " << wantedFrames;
    std::printf("%s: %llu frames at %u Hz, ffmpeg's %.1f", test.file.c_str(), static_cast<unsigned long long>(frames),
                test.wantedRate, wantedFrames);
    const size_t tail = size_t(test.rate / 10) * size_t(test.channels);
    if (!resampled) {
      ASSERT_GE(whole.samples.size(), tail);
      const double snr = TailSnrDb(reference, whole.samples, tail);
      EXPECT_GE(snr, 60);
      std::printf("; the last 100 ms at %.1f dB", snr);
    }
    std::printf("\n");

    // Positioned after the end: the rest of the file from the wanted sample on.
    ASSERT_TRUE(file->SetPositionBySeconds(1.5));
    const test_support::PulledStream rest = test_support::PullStream(*file, uint32_t(test.channels));
    const int64_t at = int64_t(1.5 * test.wantedRate);
    EXPECT_EQ(rest.firstTimestamp, at);
    const double restFrames = double(rest.samples.size() / size_t(test.channels));
    EXPECT_LE(std::abs(double(at) + restFrames - wantedFrames), resampled ? 1.0 : 0.0) << restFrames;
    if (!resampled) {
      ASSERT_GE(rest.samples.size(), tail);
      EXPECT_GE(TailSnrDb(reference, rest.samples, tail), 60);
    }
  }
}

// A file cut to its first frame (48 kHz mono at 64 kbit/s: 192 bytes, shorter than what LAME's
// decoder looks at before its first frame) delivers that frame, as ffmpeg decodes the head of the
// file it was cut from (ffmpeg takes no file of one frame).
TEST_F(MediaFileWholeStreamTest, AFileOfOneFrameDeliversThatFrame) {
  const std::vector<std::vector<std::string>> encodings = {
      {"mp3", "-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"},
      {"mp2", "-c:a", "mp2"},
  };
  for (const std::vector<std::string>& encoding : encodings) {
    SCOPED_TRACE(encoding[0]);
    const std::string whole = _folder->Sub("whole." + encoding[0]);
    const std::string single = _folder->Sub("one-frame." + encoding[0]);
    std::vector<std::string> make = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=1000:duration=0.2:sample_rate=48000", "-ac", "1", "-b:a", "64k"};
    make.insert(make.end(), encoding.begin() + 1, encoding.end());
    make.insert(make.end(), {"-y", whole});
    ASSERT_EQ(test_support::RunTool(make).exitCode, 0);
    const std::string bytes = test_support::ReadBytes(whole);
    const auto frames = test_support::MpegFrameSpans(bytes);
    ASSERT_GE(frames.size(), 2u);
    ASSERT_EQ(frames[0].first, 0u);
    ASSERT_EQ(frames[0].second, 192u);
    test_support::WriteBytes(single, bytes.substr(0, frames[0].second));
    std::vector<float> reference = test_support::DecodeToFloat(whole, "", 1);
    ASSERT_GE(reference.size(), 1152u);
    reference.resize(1152);

    MediaFilePtr file = OpenMediaFile(WidePath(single));
    ASSERT_TRUE(file);
    const auto wanted = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 48000, 1);
    ASSERT_TRUE(file->SetupAudioStreaming(0, wanted, L"one frame"));
    const test_support::PulledStream delivered = test_support::PullStream(*file, 1);
    EXPECT_EQ(delivered.firstTimestamp, 0);
    ASSERT_EQ(delivered.samples.size(), 1152u);
    const double snr = test_support::SpanSnrDb(reference.data(), delivered.samples.data(), std::min(reference.size(), delivered.samples.size()));
    EXPECT_GE(snr, 60);
    std::printf("%s, one frame: %zu frames, ffmpeg's 1152, %.1f dB\n", encoding[0].c_str(), delivered.samples.size(),
                snr);
  }
}

}  // namespace
}  // namespace media
