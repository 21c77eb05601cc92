// MPEG files joined end to end from two recordings of another channel count or rate, as `cat`
// makes them: the media file's stream keeps the layout of the first part and converts what
// follows to it, a mono part duplicated into both channels, a stereo part mixed to its mean, a
// part at another rate resampled. What the stream says it holds is what it delivers, and every
// position in either part delivers from that sample. The references are ffmpeg's decode of each
// part alone, converted the same way (sox resamples).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/buffers/media_stream_desc.h"
#include "media/files/media_file_factory.h"
#include "support/media_file_pull.h"
#include "support/media_file_samples.h"
#include "support/media_test_support.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace media {
namespace {

using test_support::TempFolder;
using test_support::WidePath;

// One part of a join: ten seconds of two tones (one per channel when stereo) made by ffmpeg and
// encoded by lame (layer III) or ffmpeg's layer II encoder.
struct Part {
  uint32_t rate;
  int channels;
  bool infoTag;  // an information frame at the part's start (layer III)
  bool layer2 = false;
};

struct JoinCase {
  const char* name;
  Part first;
  Part second;
};

std::vector<float> FloatsOf(const std::string& bytes) {
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::string MakePart(const std::string& path, const Part& part, double tone) {
  const std::string left = std::to_string(tone);
  const std::string right = std::to_string(tone * 1.5);
  const std::string expression = part.channels == 1 ? "0.5*sin(2*PI*" + left + "*t)"
                                                    : "0.5*sin(2*PI*" + left + "*t)|0.4*sin(2*PI*" + right + "*t)";
  std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                      "aevalsrc=" + expression + ":s=" + std::to_string(part.rate) + ":d=10",
                                      "-b:a", part.channels == 1 ? "64k" : "128k"};
  if (part.layer2) {
    command.insert(command.end(), {"-c:a", "mp2", "-f", "mp2", path});
  } else {
    command.insert(command.end(), {"-c:a", "libmp3lame", "-write_xing", part.infoTag ? "1" : "0", "-f", "mp3", path});
  }
  const test_support::ToolResult made = test_support::RunTool(command);
  return made.exitCode == 0 ? path : std::string();
}

// `samples` of `from` channels as `to` channels: a mono part in both channels, a stereo part as
// the mean of its two.
std::vector<float> ConvertChannels(const std::vector<float>& samples, int from, int to) {
  if (from == to) return samples;
  std::vector<float> converted;
  if (from == 1) {
    for (const float sample : samples) converted.insert(converted.end(), {sample, sample});
  } else {
    for (size_t i = 0; i + 1 < samples.size(); i += 2) converted.push_back(0.5f * (samples[i] + samples[i + 1]));
  }
  return converted;
}

std::vector<float> Resample(const TempFolder& folder, const std::vector<float>& samples, int channels, uint32_t from,
                            uint32_t to) {
  if (from == to) return samples;
  const std::string in = folder.String() + "/resample-in.f32";
  const std::string out = folder.String() + "/resample-out.f32";
  test_support::WriteBytes(in, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
  const test_support::ToolResult sox = test_support::RunTool(
      {"sox", "-t", "f32", "-r", std::to_string(from), "-c", std::to_string(channels), in, "-t", "f32", "-r",
       std::to_string(to), out});
  EXPECT_EQ(sox.exitCode, 0) << sox.err;
  return FloatsOf(test_support::ReadBytes(out));
}

class MediaFileJoinTest : public MediaLibraryTest {
 protected:
  void SetUp() override { _folder = std::make_unique<TempFolder>("media-file-join"); }

  std::unique_ptr<TempFolder> _folder;
};

TEST_F(MediaFileJoinTest, TheSecondPartIsConvertedToTheFirstOnesLayoutAndEveryPositionDeliversItsSample) {
  const std::vector<JoinCase> cases = {
      {"mono then stereo", {48000, 1, true}, {48000, 2, true}},
      {"stereo then mono", {48000, 2, false}, {48000, 1, false}},
      {"44.1 kHz then 48 kHz", {44100, 2, true}, {48000, 2, true}},
      {"48 kHz mono then 44.1 kHz stereo", {48000, 1, false}, {44100, 2, false}},
      {"layer II, 48 kHz stereo then 32 kHz mono", {48000, 2, false, true}, {32000, 1, false, true}},
      {"layer III then layer II", {48000, 2, true}, {48000, 2, false, true}},
  };
  std::mt19937 random(20261217);
  for (const JoinCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string folder = _folder->String();
    const std::string first = MakePart(folder + "/first.mp3", test.first, 440);
    const std::string second = MakePart(folder + "/second.mp3", test.second, 1000);
    ASSERT_FALSE(first.empty() || second.empty()) << "ffmpeg could not make the parts";
    const std::string joined = folder + "/joined.mp3";
    test_support::WriteBytes(joined, test_support::ReadBytes(first) + test_support::ReadBytes(second));

    const uint32_t rate = test.first.rate;
    const int channels = test.first.channels;
    std::vector<float> reference = test_support::FfmpegDecodeOfEveryFrame(first, channels);
    const size_t firstFrames = reference.size() / size_t(channels);
    const std::vector<float> secondConverted =
        Resample(*_folder, ConvertChannels(test_support::FfmpegDecodeOfEveryFrame(second, test.second.channels), test.second.channels, channels),
                 channels, test.second.rate, rate);
    ASSERT_FALSE(secondConverted.empty());
    reference.insert(reference.end(), secondConverted.begin(), secondConverted.end());

    MediaFilePtr file = OpenMediaFile(WidePath(joined));
    ASSERT_TRUE(file);
    const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, rate, uint32_t(channels));
    ASSERT_TRUE(file->SetupAudioStreaming(0, format, L"main"));
    const test_support::PulledStream whole = test_support::PullStream(*file, uint32_t(channels));
    const size_t delivered = whole.samples.size() / size_t(channels);
    const double duration = file->GetDuration();
    EXPECT_EQ(int64_t(std::llround(duration * rate)), int64_t(delivered));
    // The resampled part may end a few samples apart from sox's.
    EXPECT_NEAR(double(delivered), double(reference.size() / size_t(channels)), 4.0);
    if (delivered <= firstFrames + 4096) {
      ADD_FAILURE() << "the second part is not delivered: " << delivered << " frames, duration " << duration << " s";
      continue;
    }
    const double firstSnr = test_support::SpanSnrDb(reference.data(), whole.samples.data(), firstFrames * size_t(channels));
    // Past the join, less the resampler's last samples.
    const size_t secondCount = std::min(delivered, reference.size() / size_t(channels)) - firstFrames - 64;
    const double secondSnr = test_support::SpanSnrDb(reference.data() + firstFrames * size_t(channels),
                                                     whole.samples.data() + firstFrames * size_t(channels),
                                                     secondCount * size_t(channels));
    EXPECT_GE(firstSnr, 60.0);
    EXPECT_GE(secondSnr, 60.0);
    // Short buffers split the decoder's output and the converter's in other places: the same
    // stream comes out.
    MediaFilePtr shortBuffers = OpenMediaFile(WidePath(joined));
    ASSERT_TRUE(shortBuffers);
    ASSERT_TRUE(shortBuffers->SetupAudioStreaming(0, format, L"main"));
    ASSERT_EQ(shortBuffers->SetFramesPerBuffer(333, std::make_shared<MediaStreamDesc>(L"main")), 333u);
    const test_support::PulledStream split = test_support::PullStream(*shortBuffers, uint32_t(channels));
    ASSERT_EQ(split.samples.size(), whole.samples.size());
    EXPECT_GT(split.buffers, whole.buffers);
    EXPECT_GE(test_support::SpanSnrDb(whole.samples.data(), split.samples.data(), split.samples.size()), 120.0);
    std::printf("%s: duration %.6f s (%lld frames), delivered %zu, reference %zu (first part %zu); %.1f dB, %.1f dB\n",
                test.name, duration, static_cast<long long>(std::llround(duration * rate)), delivered,
                reference.size() / size_t(channels), firstFrames, firstSnr, secondSnr);

    // Ten positions in each part and the samples around the join, each read for 4096 frames
    // against the reference from there. Reading from the first part's last frame takes the join
    // in its stride; from the second part's first frames the decoder and resampler start afresh.
    std::vector<int64_t> positions = {int64_t(firstFrames) - 1, int64_t(firstFrames), int64_t(firstFrames) + 1,
                                      int64_t(firstFrames) + 3000};
    for (int part = 0; part < 2; ++part) {
      const size_t from = part == 0 ? 0 : firstFrames;
      const size_t to = part == 0 ? firstFrames : delivered - 4096;
      for (int i = 0; i < 10; ++i) positions.push_back(int64_t(std::uniform_int_distribution<size_t>(from, to - 1)(random)));
    }
    double worst = 1000;
    for (const int64_t wanted : positions) {
      MediaFilePtr positioned = OpenMediaFile(WidePath(joined));
      ASSERT_TRUE(positioned);
      ASSERT_TRUE(positioned->SetupAudioStreaming(0, format, L"main"));
      ASSERT_TRUE(positioned->SetPositionBySamples(SampleCounter(wanted, rate))) << wanted;
      const test_support::PulledStream read = test_support::PullStream(*positioned, uint32_t(channels), 4096);
      ASSERT_EQ(read.firstTimestamp, wanted);
      const size_t count = std::min<size_t>(read.samples.size(), 4096 * size_t(channels));
      ASSERT_EQ(count, 4096 * size_t(channels)) << wanted;
      const double snr =
          test_support::SpanSnrDb(reference.data() + size_t(wanted) * size_t(channels), read.samples.data(), count);
      EXPECT_GE(snr, 60.0) << "at " << wanted;
      worst = std::min(worst, snr);
    }
    std::printf("%s: %zu positions, worst %.1f dB\n", test.name, positions.size(), worst);
  }
}

}  // namespace
}  // namespace media
