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
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/buffers/media_stream_desc.h"
#include "media/files/media_file_factory.h"
#include "support/joined_parts.h"
#include "support/media_file_pull.h"
#include "support/media_file_samples.h"
#include "support/media_test_support.h"
#include "support/temp_folder.h"

namespace media {
namespace {

using test_support::MadePart;
using test_support::Part;
using test_support::TempFolder;
using test_support::WidePath;

struct JoinCase {
  const char* name;
  Part first;
  Part second;
};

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
    const std::string first = test_support::MakePart(folder + "/first.mp3", test.first, 440);
    const std::string second = test_support::MakePart(folder + "/second.mp3", test.second, 1000);
    ASSERT_FALSE(first.empty() || second.empty()) << "ffmpeg could not make the parts";
    const std::string joined = folder + "/joined.mp3";
    test_support::WriteBytes(joined, test_support::ReadBytes(first) + test_support::ReadBytes(second));

    const uint32_t rate = test.first.rate;
    const int channels = test.first.channels;
    const test_support::JoinedReference joinedReference =
        test_support::ReferenceOfParts(*_folder, {MadePart{first, test.first}, MadePart{second, test.second}});
    ASSERT_FALSE(joinedReference.samples.empty());
    const std::vector<float>& reference = joinedReference.samples;
    const size_t firstFrames = joinedReference.starts[1];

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
