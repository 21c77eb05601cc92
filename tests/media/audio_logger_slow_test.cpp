// Three minutes of MP3 logging on the manual clock: one file per minute, each decodable on its
// own by ffmpeg, and together as long as what was logged.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/audio_log_fixture.h"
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

}  // namespace
}  // namespace media
