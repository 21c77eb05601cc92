// Minutes of MP3 logging on the manual clock: one file per minute, each decodable on its own by
// ffmpeg, and together as long as what was logged.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/workers/background_worker.h"
#include "media/codecs/mpeg/mpeg_frame_header.h"
#include "support/audio_log_fixture.h"
#include "support/mpeg_frame_spans.h"
#include "support/temp_folder.h"
#include "support/tone_check.h"
#include "support/tool_run.h"

namespace media {
namespace {

using AudioLoggerSlowTest = AudioLogFixture;

TEST_F(AudioLoggerSlowTest, EveryMp3OfAThreeMinuteRunDecodesAndTheDurationsAddUp) {
  SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
  auto logger = StartedLogger(Settings(AudioFormat(AudioCodecType::MP3, 44100, 2)));
  const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 44100, 2);
  std::vector<float> tone = test_support::MakeTone(4410, 44100, 2);
  const int pieces = 1800;  // 100 ms each
  for (int i = 0; i < pieces; ++i) {
    ASSERT_TRUE(logger->Log(AudioBufferPtr::FromFloat(format, tone.data(), 4410, 4410)).IsOk());
    WaitForWorker();
    AdvanceMs(100);
  }
  ASSERT_TRUE(logger->Stop(true).IsOk());

  const std::vector<std::string> files = Files();
  ASSERT_EQ(files, (std::vector<std::string>{"2024-05-01/10-00-00.mp3", "2024-05-01/10-01-00.mp3",
                                             "2024-05-01/10-02-00.mp3"}));
  size_t decodedFrames = 0;
  for (const std::string& file : files) {
    std::string errors;
    const std::vector<float> decoded =
        test_support::DecodeToFloat(PathOf(file), "mp3float", 2, &errors);
    EXPECT_EQ(errors, "") << file;
    // The encoder carries a few frames from one file into the next, so only the sum is exact.
    EXPECT_GT(decoded.size(), 0u) << file;
    decodedFrames += decoded.size() / 2;
  }
  const size_t logged = size_t(pieces) * 4410;
  EXPECT_GE(decodedFrames, logged);
  EXPECT_LE(decodedFrames, logged + files.size() * 1152);
}

// `blocks` copies of interleaved float samples as 16-bit little-endian PCM.
std::string Pcm16Blocks(const std::vector<float>& samples, int blocks) {
  std::string block(samples.size() * 2, '\0');
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto value = static_cast<int16_t>(std::lround(samples[i] * 32767.0f));
    std::memcpy(&block[i * 2], &value, 2);
  }
  std::string all;
  for (int i = 0; i < blocks; ++i) all += block;
  return all;
}

// The ingest's log (48 kHz, 100 ms blocks, 64 kbit/s) over two minute turns: each file begins on
// a frame and ends after a whole one, ffprobe takes it as MP3 on its own, and the files joined
// are one stream of the logged audio.
TEST_F(AudioLoggerSlowTest, Mp3FilesAcrossMinuteTurnsHoldWholeFramesAndJoinIntoOneStream) {
  constexpr uint32_t kRate = 48000;
  constexpr size_t kBlockFrames = 4800;
  constexpr int kBlocks = 640;  // 64 s from hh:00:58: 2 s, a whole minute, 2 s
  // Mono from 10:00:58, stereo from 11:00:58.
  for (const int channels : {1, 2}) {
    const std::string name = channels == 1 ? "mono" : "stereo";
    SCOPED_TRACE(name);
    const int hour = 9 + channels;
    SetTime(UtcTicks(2024, 5, 1, hour, 0, 58));
    auto logger = StartedLogger(Settings(AudioFormat(AudioCodecType::MP3, kRate, channels)));
    const auto format = std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, kRate, channels);
    std::vector<float> tone = test_support::MakeTone(kBlockFrames, kRate, channels);
    for (int i = 0; i < kBlocks; ++i) {
      const AudioBufferPtr block = AudioBufferPtr::FromFloat(format, tone.data(), kBlockFrames, kBlockFrames);
      ASSERT_TRUE(logger->Log(block).IsOk());
      WaitForWorker();
      AdvanceMs(100);
    }
    ASSERT_TRUE(logger->Stop(true).IsOk());

    const std::string stem = "2024-05-01/" + std::to_string(hour) + "-0";
    const std::vector<std::string> files = {stem + "0-58.mp3", stem + "1-00.mp3", stem + "2-00.mp3"};
    std::string joined;
    std::vector<int64_t> samples;
    for (const std::string& file : files) {
      const std::string bytes = test_support::ReadBytes(PathOf(file));
      samples.push_back(test_support::WholeMpegFrameSamples(bytes));
      EXPECT_GE(samples.back(), 0) << file;
      const auto probed = test_support::ProbeStream(PathOf(file));
      EXPECT_EQ(probed.count("codec_name") ? probed.at("codec_name") : "", "mp3") << file;
      EXPECT_GT(std::atof(probed.count("duration") ? probed.at("duration").c_str() : "0"), 0.0) << file;
      joined += bytes;
    }
    // The whole minute's file holds that minute, give or take the frame the encoder still held.
    EXPECT_LE(std::abs(samples[1] - int64_t(60 * kRate)), int64_t(MPEG::kMaxSamplesPerFrame));

    const std::string joinedPath = _folder.Sub(name + "-joined.mp3");
    test_support::WriteBytes(joinedPath, joined);
    std::string errors;
    const std::vector<float> decoded = test_support::DecodeToFloat(joinedPath, "", channels, &errors);
    EXPECT_EQ(errors, "");
    const size_t decodedFrames = decoded.size() / size_t(channels);
    EXPECT_GE(decodedFrames, kBlocks * kBlockFrames);
    // The encoder's delay and the padding of its last frame make the decode longer than what was
    // logged, by more than a frame: the same audio encoded by the lame program as one stream
    // decodes to exactly as much.
    const std::string rawPath = _folder.Sub(name + ".raw");
    const std::string referencePath = _folder.Sub(name + "-lame.mp3");
    test_support::WriteBytes(rawPath, Pcm16Blocks(tone, kBlocks));
    const test_support::ToolResult encoded =
        test_support::RunTool({"lame", "--quiet", "-r", "-s", "48", "--resample", "48", "--bitwidth", "16",
                               "--signed", "--little-endian", "-m", channels == 1 ? "m" : "j", "-b", "64", "-t",
                               rawPath, referencePath});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    EXPECT_EQ(decodedFrames, test_support::DecodeToFloat(referencePath, "", channels).size() / size_t(channels));
  }
}

// A process that logs WAVE for 10.5 s and is killed before it stops leaves a file whose header
// states its audio up to the last whole second, which ffprobe reads. Here, not among the fast
// tests: the child starts threads, which a sanitizer that follows threads does not allow after a
// fork.
TEST_F(AudioLoggerSlowTest, AKilledWaveLoggerLeavesAHeaderWithinASecondOfItsData) {
  SetTime(UtcTicks(2024, 5, 1, 11, 0, 0));
  const AudioFormat format(AudioCodecType::PCM16Fixed, 8000, 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A worker of its own: the fixture's thread is not in the child.
    auto worker = std::make_shared<os::BackgroundWorker>(L"KilledLogger");
    worker->Start(1, 0, 0);
    auto logger = CreateAudioLogger(worker);
    if (!logger->Init(Settings(format)).IsOk() || !logger->Start().IsOk()) _exit(1);
    std::vector<int16_t> block(800, 1000);
    int key = 0;
    for (int i = 0; i < 105; ++i) {
      if (!logger->Log(View(format, block.data(), block.size() * sizeof(int16_t))).IsOk()) _exit(1);
      worker->Post(&key, [] {});
      worker->Wait(&key);
      AdvanceMs(100);
    }
    raise(SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit " << WEXITSTATUS(status);
  const std::string path = PathOf("2024-05-01/11-00-00.wav");
  const std::string bytes = test_support::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 44u + 105 * 1600);
  uint32_t dataSize = 0;
  std::memcpy(&dataSize, bytes.data() + 40, sizeof dataSize);
  EXPECT_EQ(dataSize, 10u * 8000 * 2) << "the header of the last whole second";
  EXPECT_EQ(test_support::ProbeStream(path)["duration"], "10.000000");
}

}  // namespace
}  // namespace media
