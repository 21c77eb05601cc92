// The end of a media file, for every file kind (MPEG audio file, WAVE of PCM, WAVE of MPEG
// frames): a position exactly at the end is taken and delivers nothing more; a position past it
// (one sample, 100 s, a counter of INT64_MAX, huge seconds) is refused and leaves the stream
// delivering from where it was. A file cut short reports as long a stream as it delivers, which
// is as many frames as ffmpeg decodes of its whole frames (ffmpeg also makes a frame of samples
// of a last frame cut short, which the file leaves out).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "media/buffers/media_buffer.h"
#include "media/codecs/mpeg/mpeg_frame_header.h"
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

// The frames ffmpeg decodes of the file, every frame kept (no delay or padding trimmed).
uint64_t FfmpegFrames(const std::string& path, int channels) {
  return test_support::FfmpegDecodeOfEveryFrame(path, channels).size() / size_t(channels);
}

// The file with stream 0 set up as 32-bit float at the stream's own rate and channels.
MediaFilePtr OpenStreaming(const std::string& path) {
  MediaFilePtr file = OpenMediaFile(WidePath(path));
  EXPECT_TRUE(file) << path;
  if (!file) return nullptr;
  const AudioFormatPtr stored = file->GetAudioStreamFormat(0);
  EXPECT_TRUE(stored) << path;
  if (!stored) return nullptr;
  const auto format =
      std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, stored->GetSampleFreq(), stored->GetNumChans());
  EXPECT_TRUE(file->SetupAudioStreaming(0, format, L"main")) << path;
  return file;
}

class MediaFileEndTest : public MediaLibraryTest {
 protected:
  static void SetUpTestSuite() { s_folder = new TempFolder("media-file-end"); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }

  // A tone `seconds` long at `rate`, `channels`, encoded with ffmpeg's output options into `name`.
  static std::string Make(const std::string& name, uint32_t rate, int channels, double seconds,
                          const std::vector<std::string>& encoding) {
    const std::string path = s_folder->Sub(name);
    std::vector<std::string> make = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=" + std::to_string(seconds) +
                                         ":sample_rate=" + std::to_string(rate),
                                     "-ac", std::to_string(channels)};
    make.insert(make.end(), encoding.begin(), encoding.end());
    make.insert(make.end(), {"-y", path});
    EXPECT_EQ(test_support::RunTool(make).exitCode, 0) << name;
    return path;
  }

  static TempFolder* s_folder;
};

TempFolder* MediaFileEndTest::s_folder = nullptr;

// A position set on a file of D samples at R Hz, and whether the file takes it.
struct EndPosition {
  const char* name;
  bool taken;
  bool (*set)(IMediaFile& file, int64_t duration, uint32_t rate);
};

TEST_F(MediaFileEndTest, APositionAtTheEndDeliversNothingAndOnePastItIsRefused) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const std::vector<EndPosition> positions = {
      {"seconds at the end", true,
       [](IMediaFile& f, int64_t d, uint32_t r) { return f.SetPositionBySeconds(double(d) / r); }},
      {"seconds one sample past the end", false,
       [](IMediaFile& f, int64_t d, uint32_t r) { return f.SetPositionBySeconds(double(d + 1) / r); }},
      {"seconds 100 s past the end", false,
       [](IMediaFile& f, int64_t d, uint32_t r) { return f.SetPositionBySeconds(double(d) / r + 100); }},
      {"1e30 seconds", false, [](IMediaFile& f, int64_t, uint32_t) { return f.SetPositionBySeconds(1e30); }},
      {"samples at the end", true, [](IMediaFile& f, int64_t d, uint32_t r) { return f.SetPositionBySamples({d, r}); }},
      {"samples one past the end", false,
       [](IMediaFile& f, int64_t d, uint32_t r) { return f.SetPositionBySamples({d + 1, r}); }},
      {"samples 100 s past the end", false,
       [](IMediaFile& f, int64_t d, uint32_t r) { return f.SetPositionBySamples({d + 100 * int64_t(r), r}); }},
      {"INT64_MAX samples", false,
       [](IMediaFile& f, int64_t, uint32_t r) { return f.SetPositionBySamples({kMax, r}); }},
      {"samples at the end at twice the rate", true,
       [](IMediaFile& f, int64_t d, uint32_t r) { return f.SetPositionBySamples({2 * d, 2 * r}); }},
      {"the first sample at 8 kHz past the end", false,
       [](IMediaFile& f, int64_t d, uint32_t r) {
         return f.SetPositionBySamples({((d + 1) * 8000 + r - 1) / r, 8000});
       }},
      {"INT64_MAX samples at 8 kHz", false,
       [](IMediaFile& f, int64_t, uint32_t) { return f.SetPositionBySamples({kMax, 8000}); }},
      {"video time at the end", true,
       [](IMediaFile& f, int64_t d, uint32_t r) { return f.SetPositionByVideoTime({d, {1, r}}); }},
      {"video time 100 s past the end", false,
       [](IMediaFile& f, int64_t d, uint32_t r) {
         return f.SetPositionByVideoTime({d * 1000 / r + 100000, {1, 1000}});
       }},
      {"video time of INT64_MAX seconds", false,
       [](IMediaFile& f, int64_t, uint32_t) { return f.SetPositionByVideoTime({kMax, {1, 1}}); }},
  };
  const std::vector<std::string> files = {
      Make("end.mp3", 44100, 2, 4.0, {"-c:a", "libmp3lame", "-b:a", "128k"}),
      Make("end.mp2", 48000, 2, 4.0, {"-c:a", "mp2", "-b:a", "192k"}),
      Make("end-s16.wav", 44100, 2, 4.0, {"-c:a", "pcm_s16le"}),
      Make("end-mp3-in.wav", 44100, 2, 4.0, {"-c:a", "libmp3lame", "-b:a", "128k"}),
  };
  for (const std::string& path : files) {
    for (const EndPosition& position : positions) {
      SCOPED_TRACE(path + ", " + position.name);
      MediaFilePtr file = OpenStreaming(path);
      ASSERT_TRUE(file);
      const SampleCounter duration = file->GetAudioStreamDuration(0);
      ASSERT_GT(duration.Samples, 2 * int64_t(duration.Rate));
      const uint32_t channels = file->GetAudioStreamFormat(0)->GetNumChans();
      // Delivering from one second on when the position comes.
      ASSERT_TRUE(file->SetPositionBySeconds(1.0));
      MediaBuffer first;
      file->GetMediaData(first);
      ASSERT_TRUE(first.Audio);
      ASSERT_EQ(first.Audio->GetTimestamp(), int64_t(duration.Rate));
      const int64_t next = first.Audio->GetEndTimestamp().Samples;

      const bool taken = position.set(*file, duration.Samples, duration.Rate);
      EXPECT_EQ(taken, position.taken);
      const test_support::PulledStream rest = test_support::PullStream(*file, channels);
      const int64_t frames = int64_t(rest.samples.size() / channels);
      std::printf("%s, %s: %s, then %lld frames from %lld\n", path.substr(path.rfind('/') + 1).c_str(), position.name,
                  taken ? "OK" : "Failed", static_cast<long long>(frames), static_cast<long long>(rest.firstTimestamp));
      if (position.taken) {
        EXPECT_EQ(frames, 0);
      } else {
        EXPECT_EQ(rest.firstTimestamp, next);
        EXPECT_EQ(next + frames, duration.Samples);
      }
    }
  }
}

// What a cut keeps of a file: `bytes` when not 0, else its first `frames` audio frames (an
// information frame not counted) and `extra` bytes of the next.
struct Cut {
  const char* name;
  size_t bytes;
  size_t frames;
  size_t extra;
};

// The stream a cut file reports and delivers, against ffmpeg's decode of it.
void ExpectCutFileDeliversWhatItReports(const std::string& path, uint64_t referenceFrames) {
  MediaFilePtr file = OpenStreaming(path);
  ASSERT_TRUE(file);
  const SampleCounter duration = file->GetAudioStreamDuration(0);
  const uint32_t channels = file->GetAudioStreamFormat(0)->GetNumChans();
  const test_support::PulledStream delivered = test_support::PullStream(*file, channels);
  const uint64_t frames = delivered.samples.size() / channels;
  std::printf("%s: reported %lld, delivered %llu, ffmpeg's %llu\n", path.substr(path.rfind('/') + 1).c_str(),
              static_cast<long long>(duration.Samples), static_cast<unsigned long long>(frames),
              static_cast<unsigned long long>(referenceFrames));
  EXPECT_EQ(duration.Samples, int64_t(frames));
  EXPECT_NEAR(file->GetDuration(), double(frames) / duration.Rate, 1e-9);
  EXPECT_EQ(frames, referenceFrames);
}

TEST_F(MediaFileEndTest, AFileCutShortReportsTheFramesItDelivers) {
  const std::string source44 = Make("source-44k.wav", 44100, 2, 3.0, {"-c:a", "pcm_s16le"});
  const std::string source48 = Make("source-48k.wav", 48000, 2, 3.0, {"-c:a", "pcm_s16le"});
  struct Source {
    std::string name;
    std::vector<std::string> encode;  // the output file's path appended
    bool infoFrame;
  };
  const std::vector<Source> sources = {
      {"lame-44k-info.mp3", {"lame", "--quiet", "-b", "128", source44}, true},
      {"lame-44k.mp3", {"lame", "--quiet", "-t", "-b", "128", source44}, false},
      {"lame-48k-info.mp3", {"lame", "--quiet", "-b", "128", source48}, true},
      {"lame-48k.mp3", {"lame", "--quiet", "-t", "-b", "128", source48}, false},
      {"twolame-48k.mp2", {"twolame", "--quiet", "-b", "192", source48}, false},
  };
  const std::vector<Cut> cuts = {
      {"1000 bytes", 1000, 0, 0},
      {"one frame and 5 bytes", 0, 1, 5},
      {"two frames", 0, 2, 0},
      {"two frames and 200 bytes of the third", 0, 2, 200},
  };
  for (const Source& source : sources) {
    std::vector<std::string> encode = source.encode;
    encode.push_back(s_folder->Sub(source.name));
    ASSERT_EQ(test_support::RunTool(encode).exitCode, 0) << source.name;
    const std::string bytes = test_support::ReadBytes(s_folder->Sub(source.name));
    auto frames = test_support::MpegFrameSpans(bytes);
    ASSERT_GE(frames.size(), 5u) << source.name;
    if (source.infoFrame) frames.erase(frames.begin());
    for (const Cut& cut : cuts) {
      SCOPED_TRACE(source.name + ", " + cut.name);
      const size_t keep = cut.bytes != 0 ? cut.bytes : frames[cut.frames].first + cut.extra;
      const std::string path = s_folder->Sub("cut-" + std::to_string(keep) + "-" + source.name);
      test_support::WriteBytes(path, bytes.substr(0, keep));
      // ffmpeg decodes a last frame cut short too, as a whole frame of samples from the bytes it
      // has; the file's stream ends with its last whole frame.
      size_t whole = 0;
      bool partial = false;
      for (const auto& [offset, length] : frames) {
        if (offset + length <= keep) ++whole;
        if (offset < keep && keep < offset + length) partial = keep - offset >= MPEG::kFrameHeaderBytes;
      }
      const uint64_t ffmpeg = FfmpegFrames(path, 2);
      ASSERT_EQ(ffmpeg, (whole + (partial ? 1 : 0)) * 1152);
      ExpectCutFileDeliversWhatItReports(path, whole * 1152);
    }
  }

  // A WAVE file whose data chunk says more than the file holds, cut inside a sample frame (its
  // RIFF size set to what is left, as a file larger than it says is not opened).
  const std::string wave = test_support::ReadBytes(source44);
  for (const size_t keep : {size_t{1003}, size_t{40001}}) {
    SCOPED_TRACE(keep);
    const std::string path = s_folder->Sub("cut-" + std::to_string(keep) + ".wav");
    std::string cut = wave.substr(0, keep);
    for (size_t i = 0; i < 4; ++i) cut[4 + i] = char(((keep - 8) >> (8 * i)) & 0xFF);
    test_support::WriteBytes(path, cut);
    ExpectCutFileDeliversWhatItReports(path, FfmpegFrames(path, 2));
  }
}

}  // namespace
}  // namespace media
