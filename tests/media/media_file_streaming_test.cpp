// The moving half of the media file on a file format of the test's own (streams of 16-bit stereo
// PCM whose samples count up, read without a disk): stream set-up and its refusals, the media
// queue's time order, buffer lengths, positioning with the seek pre-roll and its log lines, the
// PTS checker across a seek, and the duration.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "media/buffers/media_buffer.h"
#include "media/files/media_file.h"
#include "media/files/audio_stream_alignment.h"
#include "support/counting_debug_log.h"
#include "support/media_test_support.h"
#include "support/memory_file.h"

namespace media {
namespace {

constexpr uint32_t kFileRate = 8000;
constexpr int64_t kStreamFrames = 16000;

AudioFormatPtr Pcm16(uint32_t rate = kFileRate) { return std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, rate, 2); }

// Streams of 16-bit stereo PCM at 8 kHz whose sample n holds n (both channels), read in buffers
// of each stream's own length; the file seeks every stream and pre-rolls 1/64 s (125 samples).
class ScriptedFile final : public MediaFile {
 public:
  explicit ScriptedFile(std::vector<uint64_t> bufferFrames)
      : MediaFile(std::make_unique<test_support::MemoryFile>("x"), L"scripted.raw"), _bufferFrames(std::move(bufferFrames)) {
    Open();
  }

  uint64_t reads = 0;
  std::vector<int64_t> seeks;
  using MediaFile::_queue;

 protected:
  bool ParseFile() override {
    for (size_t i = 0; i < _bufferFrames.size(); ++i) {
      const uint64_t index = AddAudioChannel(Pcm16());
      _audioStreams[index]->Duration.Samples = kStreamFrames;
    }
    return true;
  }
  void RewindToData() override {}
  bool PrepareAudioStreaming(uint64_t) override { return true; }
  AudioBufferPtr ReadAudio(uint64_t index) override {
    MediaFileAudioChannel& stream = *_audioStreams[index];
    const int64_t left = stream.Duration.Samples - stream.ReadPosition.Samples;
    if (left <= 0) return {};
    ++reads;
    const uint64_t frames = std::min<uint64_t>(_bufferFrames[index], uint64_t(left));
    AudioBufferPtr buffer(stream.SourceFormat, frames);
    auto* samples = reinterpret_cast<int16_t*>(buffer->GetData());
    for (uint64_t i = 0; i < frames; ++i) {
      samples[2 * i] = samples[2 * i + 1] = int16_t(stream.ReadPosition.Samples + int64_t(i));
    }
    buffer->SetTimestamp(stream.ReadPosition.Samples);
    stream.ReadPosition.Samples += int64_t(frames);
    return buffer;
  }
  double GetSeekPreroll(double) override { return 1.0 / 64; }
  SampleCounter AlignSamplePosition(const SampleCounter& position) override { return AlignSamplesToRate(position, kFileRate); }
  double AlignSeconds(double seconds) override { return AlignSecondsToRate(seconds, kFileRate); }
  bool SeekSamples(const SampleCounter& position) override {
    SampleCounter target(0, kFileRate);
    target.AssignRescaled(position);
    return SeekAll(target);
  }
  bool DoSeekSeconds(double seconds) override {
    SampleCounter target(0, kFileRate);
    target.SetSeconds(seconds);
    return SeekAll(target);
  }

 private:
  bool SeekAll(const SampleCounter& target) {
    seeks.push_back(target.Samples);
    for (uint64_t i = 0; i < _audioStreams.size(); ++i) {
      if (!SeekAudioStream(i, target, [](int64_t sample) { return sample < kStreamFrames; })) return false;
    }
    return true;
  }

  std::vector<uint64_t> _bufferFrames;
};

struct Delivery {
  int64_t timestamp;
  uint64_t frames;
  std::wstring stream;
};

std::vector<Delivery> PullAll(IMediaFile& file, size_t limit = 1000) {
  std::vector<Delivery> deliveries;
  for (size_t i = 0; i < limit; ++i) {
    MediaBuffer buffer;
    file.GetMediaData(buffer);
    if (buffer.IsEmpty()) break;
    deliveries.push_back({buffer.Audio->GetTimestamp(), buffer.Audio->GetNumFrames(), GetStreamName(buffer.Stream)});
  }
  return deliveries;
}

class MediaFileStreamingTest : public MediaLibraryTest {};

TEST_F(MediaFileStreamingTest, StreamsNotSetUpDeliverNothingAndReadNothing) {
  ScriptedFile file({100});
  ASSERT_TRUE(file.IsOpened());
  MediaBuffer buffer;
  file.GetMediaData(buffer);
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_EQ(file.reads, 0u);
  EXPECT_EQ(file.GetDuration(), 2.0);
}

TEST_F(MediaFileStreamingTest, SetUpIsRefusedWithoutTouchingTheStream) {
  ScriptedFile file({100});
  const auto mp3 = std::make_shared<AudioFormat>(AudioCodecType::MP3, kFileRate, 2);
  EXPECT_FALSE(file.SetupAudioStreaming(0, mp3, L"main"));
  EXPECT_FALSE(file.SetupAudioStreaming(1, Pcm16(), L"main"));
  EXPECT_FALSE(file.SetupAudioStreaming(0, nullptr, L"main"));
  EXPECT_FALSE(file.GetAudioStreamingFormat(0));
  EXPECT_EQ(file.SetAudioOutputType(AudioCodecType::PCM16Fixed, std::make_shared<MediaStreamDesc>(L"main")),
            AudioCodecType::Undefined);

  // Set up at twice the rate: the chain resamples, the durations follow.
  ASSERT_TRUE(file.SetupAudioStreaming(0, std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 16000, 2), L"main"));
  EXPECT_EQ(file.GetAudioStreamingFormat(0)->GetCodecType(), AudioCodecType::PCM32Float);
  EXPECT_EQ(file.GetAudioStreamingDuration(0), SampleCounter(2 * kStreamFrames, 16000));
  EXPECT_EQ(file.GetAudioStreamingPosition(0), SampleCounter(0, 16000));
  const auto main = std::make_shared<MediaStreamDesc>(L"main");
  EXPECT_EQ(file.SetAudioOutputType(AudioCodecType::PCM16Fixed, main), AudioCodecType::PCM32Float);
  EXPECT_EQ(file.SetFramesPerBuffer(512, std::make_shared<MediaStreamDesc>(L"other")), 0u);
  EXPECT_EQ(file.SetFramesPerBuffer(512, nullptr), 0u);

  // A chain that takes no buffer length leaves the stream at the file's default.
  ASSERT_TRUE(file.SetupAudioStreaming(0, Pcm16(), L"main"));
  EXPECT_EQ(file.SetFramesPerBuffer(0, main), 4096u);
  file.SetDefaultFramesPerBuffer(1000);
  EXPECT_EQ(file.SetFramesPerBuffer(0, main), 1000u);
}

TEST_F(MediaFileStreamingTest, BuffersOfAllStreamsComeOutInTimeOrder) {
  const int32_t elementsBefore = GetLiveMediaQueueElemCount();
  {
    ScriptedFile file({100, 150});
    ASSERT_TRUE(file.SetupAudioStreaming(0, Pcm16(), L"first"));
    ASSERT_TRUE(file.SetupAudioStreaming(1, Pcm16(), L"second"));
    const std::vector<Delivery> deliveries = PullAll(file);
    ASSERT_EQ(deliveries.size(), size_t(kStreamFrames / 100 + (kStreamFrames + 149) / 150));
    // Equal times in the order they were queued: the first stream's buffer first.
    EXPECT_EQ(deliveries[0].timestamp, 0);
    EXPECT_EQ(deliveries[0].stream, L"first");
    EXPECT_EQ(deliveries[1].timestamp, 0);
    EXPECT_EQ(deliveries[1].stream, L"second");
    for (size_t i = 1; i < deliveries.size(); ++i) EXPECT_LE(deliveries[i - 1].timestamp, deliveries[i].timestamp) << i;
    EXPECT_EQ(file.GetAudioStreamingPosition(0), SampleCounter(kStreamFrames, kFileRate));
    EXPECT_EQ(file.GetAudioStreamingPosition(1), SampleCounter(kStreamFrames, kFileRate));
    EXPECT_EQ(file.GetPosition(), 2.0);
    // Queued buffers are given back with the file.
    ASSERT_TRUE(file.SetPositionBySeconds(0.0));
    MediaBuffer buffer;
    file.GetMediaData(buffer);
    EXPECT_GT(file._queue.size(), 0u);
  }
  EXPECT_EQ(GetLiveMediaQueueElemCount(), elementsBefore);
}

TEST_F(MediaFileStreamingTest, PositioningSeeksThePrerollEarlierAndStartsAtThePosition) {
  ScopedCountingDebugLog log;
  log.Log().SetLoggingLevel(4);
  log.Log().SetLogStreamState(L"MediaFile", true);
  ScriptedFile file({100});
  ASSERT_TRUE(file.SetupAudioStreaming(0, Pcm16(), L"main"));
  const std::vector<Delivery> first = PullAll(file, 12);
  ASSERT_EQ(first.size(), 12u);

  ASSERT_TRUE(file.SetPositionBySeconds(0.125));
  ASSERT_EQ(file.seeks.size(), 1u);
  EXPECT_EQ(file.seeks[0], 1000 - 125);  // the pre-roll earlier
  EXPECT_TRUE(log.Log().HasLine(L"MediaFile: Set position by time to 0.125000 seconds OK : \"scripted.raw\""));
  // Seeking changes neither the position nor the last delivered buffer: the checker compares
  // the first buffer after it with the last one before.
  EXPECT_EQ(file.GetPosition(), 0.15);
  std::vector<Delivery> after = PullAll(file);
  ASSERT_FALSE(after.empty());
  // Read from 875 on: the pre-roller drops [875, 975) and cuts [975, 1075) at 1000.
  EXPECT_EQ(after[0].timestamp, 1000);
  EXPECT_EQ(after[0].frames, 75u);
  EXPECT_TRUE(log.Log().HasLineContaining(L"Non-monotonic successive PTS detected"));
  EXPECT_EQ(file.GetAudioStreamingPosition(0), SampleCounter(kStreamFrames, kFileRate));

  // A sample position at another rate is taken at the stream's.
  ASSERT_TRUE(file.SetPositionBySamples({44100, 44100}));
  EXPECT_EQ(file.seeks.back(), 8000 - 125);
  EXPECT_TRUE(log.Log().HasLine(L"MediaFile: Set position by audiopos to 1.000000 seconds OK : \"scripted.raw\""));
  after = PullAll(file, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].timestamp, 8000);

  // Positions that cannot be read are refused before any seek.
  const size_t seeks = file.seeks.size();
  EXPECT_FALSE(file.SetPositionBySamples({100, 0}));
  EXPECT_FALSE(file.SetPositionByVideoTime(MediaTime()));
  EXPECT_EQ(file.seeks.size(), seeks);
  EXPECT_TRUE(log.Log().HasLine(L"MediaFile: Set position by audiopos to -99999.000000 seconds Failed : \"scripted.raw\""));
  EXPECT_TRUE(log.Log().HasLine(L"MediaFile: Set position by videopos to -99999.000000 seconds Failed : \"scripted.raw\""));
  // A seek the file refuses leaves the queue and the chains as they were.
  EXPECT_FALSE(file.SetPositionBySeconds(5.0));
  EXPECT_TRUE(log.Log().HasLine(L"MediaFile: Set position by time to 5.000000 seconds Failed : \"scripted.raw\""));
  after = PullAll(file, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].timestamp, 8075);
  // So is a time that is no position: nothing is sought and reading goes on where it was.
  const size_t seeksBefore = file.seeks.size();
  for (const double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300}) {
    EXPECT_FALSE(file.SetPositionBySeconds(seconds)) << seconds;
  }
  EXPECT_EQ(file.seeks.size(), seeksBefore);
  EXPECT_TRUE(log.Log().HasLine(L"MediaFile: Set position by time to nan seconds Failed : \"scripted.raw\""));
  after = PullAll(file, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].timestamp, 8175);

  // The position aligned to sample 1001 is 1001 / 8000 s, which times the rate comes out a
  // rounding error short of 1001: the stream still starts at 1001, not at the sample before.
  ASSERT_TRUE(file.SetPositionBySeconds(1001.5 / kFileRate));
  after = PullAll(file, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].timestamp, 1001);

  EXPECT_TRUE(log.Log().HasLine(L"MediaFile: setup audio#0 streaming OK; id=\"main\": \"scripted.raw\""));
  EXPECT_TRUE(log.Log().HasLine(L"MediaFile: GetMediaData returns audio pos = 0.125000 : \"scripted.raw\""));
}

TEST_F(MediaFileStreamingTest, DurationIsTheLongestStreams) {
  ScriptedFile none({});
  EXPECT_EQ(none.GetDuration(), -9999.0);
  ScriptedFile two({100, 150});
  EXPECT_EQ(two.GetDuration(), 2.0);
}

}  // namespace
}  // namespace media
