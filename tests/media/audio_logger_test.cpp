#include "media/loggers/audio_logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <vector>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"
#include "platform/win32_error.h"
#include "support/audio_log_fixture.h"
#include "support/codec_drive.h"
#include "support/temp_folder.h"
#include "support/tone_check.h"
#include "support/tool_run.h"

namespace media {
namespace {

using T = AudioCodecType;
namespace fsys = std::filesystem;

// A function, not a global: a format holds a use of the media library, and other tests need the
// library to stop between them.
AudioFormat Mono16() { return AudioFormat(T::PCM16Fixed, 8000, 1); }

// 100 ms of 8 kHz 16-bit mono: 800 frames, 1600 bytes.
std::vector<int16_t> Block16(int16_t first, size_t frames = 800) {
  std::vector<int16_t> samples(frames);
  for (size_t i = 0; i < frames; ++i) samples[i] = int16_t(first + int(i));
  return samples;
}

std::string SampleBytes(const std::vector<int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

class AudioLoggerTest : public AudioLogFixture {
 protected:
  ErrInfo LogSamples(AudioLogger& logger, const AudioFormat& format, std::vector<int16_t> samples) {
    return logger.Log(View(format, samples.data(), samples.size() * 2));
  }
};

std::wstring Text(const ErrInfo& result) { return result.MarkHandled().GetErrorText(); }

TEST_F(AudioLoggerTest, ErrorTexts) {
  auto logger = CreateAudioLogger(_worker);
  EXPECT_EQ(Text(logger->Start()), L"Cannot start: not initialized");
  EXPECT_EQ(Text(logger->Log("ab", 2)), L"Cannot log: method must be used for raw data");
  std::vector<int16_t> samples = Block16(0);
  EXPECT_EQ(Text(logger->Log(View(Mono16(), samples.data(), 1600))),
            L"Cannot log: method with audiobuffer cannot be used for raw data or Init() wasn't "
            L"invoked");
  EXPECT_TRUE(logger->Stop(true).IsOk());  // not started: nothing to do

  const struct {
    const char* name;
    AudioFormat format;
    std::wstring parent;
    uint64_t blockMs;
    uint64_t periodMinutes;
    const wchar_t* error;
  } inits[] = {
      {"no parent", Mono16(), L"", 0, 1, L"Cannot init: parent folder is empty"},
      {"no rate", AudioFormat(T::PCM16Fixed, 0, 1), L"p", 0, 1, L"Cannot init: invalid file format"},
      {"no channels", AudioFormat(T::MP3, 44100, 0), L"p", 0, 1, L"Cannot init: invalid file format"},
      {"planar", AudioFormat(T::PCM16FixedP, 8000, 2), L"p", 0, 1,
       L"Cannot init: not possible PCM format for RIFF/WAVE"},
      {"MSB first", AudioFormat(T::PCM24FixedM, 8000, 2), L"p", 0, 1,
       L"Cannot init: not possible PCM format for RIFF/WAVE"},
      {"MP2", AudioFormat(T::MP2, 48000, 2), L"p", 0, 1, L"Cannot init: unimplemented file format"},
      {"Opus", AudioFormat(T::OPUS, 48000, 2), L"p", 0, 1, L"Cannot init: unimplemented file format"},
      {"raw without block", AudioFormat(), L"p", 0, 1, L"Cannot init: zero length buffer-accumulator"},
      {"block below a frame", AudioFormat(T::PCM16Fixed, 500, 1), L"p", 1, 1,
       L"Cannot init: zero length buffer-accumulator"},
      {"period 0", Mono16(), L"p", 0, 0, L"Cannot init: file period is 0 minutes"},
  };
  for (const auto& c : inits) {
    SCOPED_TRACE(c.name);
    AudioLoggerSettings settings = Settings(c.format);
    settings.ParentFolder = c.parent;
    settings.BlockMs = c.blockMs;
    settings.PeriodMinutes = c.periodMinutes;
    EXPECT_EQ(Text(logger->Init(settings)), c.error);
    EXPECT_EQ(logger->GetMode(), AudioLoggerMode::Unset);
  }

  ASSERT_TRUE(logger->Init(Settings(Mono16())).IsOk());
  EXPECT_EQ(logger->GetMode(), AudioLoggerMode::Wave);
  EXPECT_EQ(Text(logger->implWriteLog("ab", 2)), L"Cannot log: logger is not started");
  EXPECT_EQ(Text(LogSamples(*logger, Mono16(), Block16(0))), L"Cannot log: logger is not started");
  ASSERT_TRUE(logger->Start().IsOk());
  EXPECT_TRUE(logger->Start().IsOk());  // again: nothing to do
  EXPECT_EQ(Text(logger->Init(Settings(Mono16()))), L"Cannot init: already started");
  EXPECT_EQ(Text(logger->implWriteLog("ab", 0)), L"Cannot log: data size is 0");
  EXPECT_EQ(Text(logger->implWriteLog(nullptr, 2)), L"Cannot log: data pointer is null");
  EXPECT_EQ(Text(logger->Log(AudioBufferPtr())), L"Cannot log: empty audiobuffer ptr");
  uint8_t mp3Bytes[16] = {};
  EXPECT_EQ(Text(logger->Log(View(AudioFormat(T::MP3, 44100, 2), mp3Bytes, sizeof mp3Bytes))),
            L"Cannot log: audiobuffer with invalid format");
  EXPECT_TRUE(logger->Stop(true).IsOk());
  EXPECT_FALSE(logger->IsStarted());
}

TEST_F(AudioLoggerTest, BlockSizesAreWholeFrames) {
  const struct {
    AudioFormat format;
    uint64_t blockMs;
    uint64_t bytes;
  } cases[] = {
      {AudioFormat(T::PCM16Fixed, 48000, 2), 0, 4800 * 4},
      {AudioFormat(T::PCM16Fixed, 11025, 2), 100, 1102 * 4},  // not 4410: that splits a frame
      {AudioFormat(T::PCM24Fixed, 44100, 10), 20, 882 * 3 * 8},  // 8 channels logged
      {AudioFormat(T::MP3, 44100, 6), 100, 4410 * 4 * 2},       // float stereo
  };
  for (const auto& c : cases) {
    auto logger = CreateAudioLogger(_worker);
    AudioLoggerSettings settings = Settings(c.format);
    settings.BlockMs = c.blockMs;
    ASSERT_TRUE(logger->Init(settings).IsOk()) << c.format.ToString().size();
    EXPECT_EQ(logger->GetBlockSize(), c.bytes);
  }
}

TEST_F(AudioLoggerTest, PeriodsAndDaysBeginNewFiles) {
  SetTime(UtcTicks(2024, 5, 1, 10, 4, 59, 900));
  AudioLoggerSettings settings = Settings(Mono16());
  settings.PeriodMinutes = 5;
  auto logger = StartedLogger(settings);
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(0)).IsOk());      // completed at 10:04:59.9
  AdvanceMs(100);
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(1000)).IsOk());   // at 10:05:00.0
  AdvanceMs(60'000);
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(2000)).IsOk());   // same period
  SetTime(UtcTicks(2024, 5, 1, 23, 59, 59, 900));
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(3000)).IsOk());
  AdvanceMs(100);
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(4000)).IsOk());   // just after midnight
  ASSERT_TRUE(logger->Stop(true).IsOk());

  EXPECT_EQ(Files(), (std::vector<std::string>{"2024-05-01/10-04-59.wav", "2024-05-01/10-05-00.wav",
                                               "2024-05-01/23-59-59.wav", "2024-05-02/00-00-00.wav"}));
  EXPECT_EQ(ReadWave(PathOf("2024-05-01/10-04-59.wav")).data, SampleBytes(Block16(0)));
  EXPECT_EQ(ReadWave(PathOf("2024-05-01/10-05-00.wav")).data, SampleBytes(Block16(1000)) + SampleBytes(Block16(2000)));
  EXPECT_EQ(ReadWave(PathOf("2024-05-02/00-00-00.wav")).data, SampleBytes(Block16(4000)));
}

TEST_F(AudioLoggerTest, FlatNamesAndExtensions) {
  SetTime(UtcTicks(2024, 5, 1, 10, 5, 0, 0));
  AudioLoggerSettings settings = Settings(Mono16());
  settings.FlatNames = true;
  settings.NamePrefix = L"cap";
  auto flat = StartedLogger(settings);
  ASSERT_TRUE(LogSamples(*flat, Mono16(), Block16(0)).IsOk());
  ASSERT_TRUE(flat->Stop(true).IsOk());
  EXPECT_EQ(Files(), std::vector<std::string>{"cap_2024-05-01_10-05-00.wav"});

  // Flat names need a prefix; raw files take the raw extension.
  AudioLoggerSettings raw;
  raw.ParentFolder = (Parent() / "raw").wstring();
  raw.FlatNames = true;
  raw.BlockMs = 4096;
  raw.RawExtension = L".pcm";
  auto rawLogger = StartedLogger(raw);
  const std::string bytes(4096 * 2 + 100, 'r');
  ASSERT_TRUE(rawLogger->Log(bytes.data(), bytes.size()).IsOk());
  ASSERT_TRUE(rawLogger->Stop(true).IsOk());
  EXPECT_EQ(test_support::ReadBytes(PathOf("raw/2024-05-01/10-05-00.pcm")), bytes.substr(0, 8192));
}

TEST_F(AudioLoggerTest, RetentionKeepsTodayAndTheDaysKept) {
  SetTime(UtcTicks(2024, 5, 1, 8, 0, 0));
  for (const char* folder : {"2024-04-29", "2024-04-30", "1969-12-31", "2024-13-01",
                             "2024-05-01-old", "2024-04-20/inner"}) {
    fsys::create_directories(Parent() / folder);
  }
  for (const char* file : {"2024-04-29/a.wav", "2024-04-30/b.wav", "1969-12-31/c.wav",
                           "2024-13-01/d.wav", "2024-05-01-old/e.wav", "2024-04-20/f.wav"}) {
    test_support::WriteBytes(Parent() / file, "x");
  }
  AudioLoggerSettings settings = Settings(Mono16());
  settings.KeepDays = 1;
  auto logger = StartedLogger(settings);
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(0)).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  _worker->Wait(logger.get());

  EXPECT_EQ(Files(), (std::vector<std::string>{"1969-12-31/c.wav", "2024-04-30/b.wav",
                                               "2024-05-01-old/e.wav", "2024-05-01/08-00-00.wav",
                                               "2024-13-01/d.wav"}));
  // An old folder that holds a folder of its own loses its files and stays.
  EXPECT_TRUE(fsys::exists(Parent() / "2024-04-20" / "inner"));
  EXPECT_FALSE(fsys::exists(Parent() / "2024-04-29"));
}

TEST_F(AudioLoggerTest, TenChannelsAreLoggedAsEight) {
  const AudioFormat ten(T::PCM16Fixed, 8000, 10);
  auto logger = StartedLogger(Settings(ten));
  std::vector<int16_t> samples(800 * 10);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i);
  ASSERT_TRUE(LogSamples(*logger, ten, samples).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  ASSERT_EQ(Files().size(), 1u);
  const WaveContent wave = ReadWave(PathOf(Files()[0]));
  ASSERT_TRUE(wave.ok);
  EXPECT_EQ(wave.channels, 8);
  std::vector<int16_t> expected;
  for (size_t frame = 0; frame < 800; ++frame) {
    for (size_t ch = 0; ch < 8; ++ch) expected.push_back(samples[frame * 10 + ch]);
  }
  EXPECT_EQ(wave.data, SampleBytes(expected));
}

TEST_F(AudioLoggerTest, TenSecondsAt11025StereoComeBackBitExact) {
  const AudioFormat stereo(T::PCM16Fixed, 11025, 2);
  auto logger = StartedLogger(Settings(stereo));
  // Each sample names its frame and channel.
  const size_t frames = 10 * 11025;
  std::vector<int16_t> pattern(frames * 2);
  for (size_t f = 0; f < frames; ++f) {
    pattern[2 * f] = int16_t((f % 16384) * 2);
    pattern[2 * f + 1] = int16_t((f % 16384) * 2 + 1);
  }
  // Buffers of uneven sizes, as a device might deliver them.
  for (size_t first = 0, piece = 0; first < frames; first += piece) {
    piece = std::min<size_t>(frames - first, 300 + (first % 7) * 37);
    ASSERT_TRUE(logger->Log(View(stereo, pattern.data() + 2 * first, piece * 4)).IsOk());
    WaitForWorker();
  }
  ASSERT_TRUE(logger->Stop(true).IsOk());
  ASSERT_EQ(Files().size(), 1u);
  const WaveContent wave = ReadWave(PathOf(Files()[0]));
  ASSERT_TRUE(wave.ok);
  // 100 blocks of 1102 frames; the partial block waits for more.
  const size_t written = 100 * 1102;
  ASSERT_EQ(wave.data.size(), written * 4);
  EXPECT_EQ(std::memcmp(wave.data.data(), pattern.data(), written * 4), 0);
}

TEST_F(AudioLoggerTest, ConversionsAndAPartialBlockAcrossStopAndStart) {
  SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
  auto logger = StartedLogger(Settings(Mono16()));
  // Float: converted to 16-bit, frame for frame.
  std::vector<float> floats(400, 0.5f);
  ASSERT_TRUE(logger->Log(AudioBufferPtr::FromFloat(
                              std::make_shared<AudioFormat>(T::PCM32Float, 8000, 1),
                              floats.data(), 400, 400))
                  .IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  EXPECT_TRUE(Files().empty());  // half a block: nothing written yet

  ASSERT_TRUE(logger->Start().IsOk());
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(7, 400)).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  ASSERT_EQ(Files(), std::vector<std::string>{"2024-05-01/10-00-00.wav"});
  const WaveContent wave = ReadWave(PathOf(Files()[0]));
  EXPECT_EQ(wave.data, SampleBytes(std::vector<int16_t>(400, 16384)) + SampleBytes(Block16(7, 400)));
}

// A stream set up anew at another rate while its log runs (48 kHz, then 16 kHz): the audio gathered
// at 48 kHz, the partial block included, ends the first file, and the rest goes to a second file
// at 16 kHz, named as the first one within the same second is. ffprobe reads each file's rate, and
// the 440 Hz tone is 440 Hz in both, in WAVE and MP3 files alike.
TEST_F(AudioLoggerTest, ARateChangeEndsTheFileAndTheNextFileHasTheNewRate) {
  struct Case {
    const char* name;
    T codec;
    const char* extension;
  };
  constexpr uint32_t kRates[] = {48000, 16000};
  for (const Case& c : {Case{"wave", T::PCM16Fixed, ".wav"}, Case{"mp3", T::MP3, ".mp3"}}) {
    SCOPED_TRACE(c.name);
    fsys::remove_all(Parent());
    SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
    auto logger = StartedLogger(Settings(AudioFormat(c.codec, 48000, 1)));
    std::vector<size_t> framesLogged;
    for (const uint32_t rate : kRates) {
      // A second and a half and a few frames of the tone, in device-sized pieces of float.
      std::vector<float> tone = test_support::MakeTone(rate * 3 / 2 + 77, rate, 1);
      const auto format = std::make_shared<AudioFormat>(T::PCM32Float, rate, 1);
      for (size_t first = 0; first < tone.size(); first += 480) {
        const size_t piece = std::min<size_t>(480, tone.size() - first);
        ASSERT_TRUE(logger->Log(AudioBufferPtr::FromFloat(format, tone.data() + first, piece, piece)).IsOk());
        WaitForWorker();
      }
      framesLogged.push_back(tone.size());
      AdvanceMs(300);
    }
    ASSERT_TRUE(logger->Stop(true).IsOk());

    const std::vector<std::string> names{std::string("2024-05-01/10-00-00") + c.extension,
                                         std::string("2024-05-01/10-00-00_1") + c.extension};
    ASSERT_EQ(Files(), names);
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const uint32_t rate = kRates[i];
      auto probe = test_support::ProbeStream(PathOf(names[i]));
      EXPECT_EQ(probe["sample_rate"], std::to_string(rate));
      EXPECT_EQ(probe["channels"], "1");
      const std::vector<float> decoded = test_support::DecodeToFloat(PathOf(names[i]), "", 1);
      if (c.codec == T::PCM16Fixed) {
        // Every frame of the first rate, the partial block too; of the second the whole blocks
        // (a block keeps its bytes: 4800 frames of 16-bit mono), the rest waits for a Start.
        EXPECT_EQ(decoded.size(), i == 0 ? framesLogged[0] : framesLogged[1] / 4800 * 4800);
      }
      ASSERT_GT(decoded.size(), rate / 2);
      // Past the encoder's delay at the start and its padding at the end.
      const double frequency =
          test_support::ZeroCrossingFrequency(decoded, 1, 0, rate, rate / 10, decoded.size() - rate / 5);
      EXPECT_NEAR(frequency, 440.0, 2.0);
    }
  }
}

// The blocks made at Init hold a second of audio for a worker that falls behind: every block is
// written, in order, once it catches up.
TEST_F(AudioLoggerTest, AWorkerASecondBehindLosesNoBlock) {
  SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
  auto logger = StartedLogger(Settings(Mono16()));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  _worker->Post(this, [released] { released.wait(); });  // the worker's one thread is busy
  std::string expected;
  for (int16_t block = 0; block < 10; ++block) {
    const std::vector<int16_t> samples = Block16(static_cast<int16_t>(block * 800));
    ASSERT_TRUE(LogSamples(*logger, Mono16(), samples).IsOk());
    expected += SampleBytes(samples);
  }
  release.set_value();
  ASSERT_TRUE(logger->Stop(true).IsOk());
  EXPECT_EQ(logger->GetDroppedBlocks(), 0u);
  ASSERT_EQ(Files(), std::vector<std::string>{"2024-05-01/10-00-00.wav"});
  EXPECT_EQ(ReadWave(PathOf(Files()[0])).data, expected);
}

TEST_F(AudioLoggerTest, StopAndStartWithinASecondKeepBothFiles) {
  SetTime(UtcTicks(2024, 5, 1, 10, 0, 0, 100));
  auto logger = StartedLogger(Settings(Mono16()));
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(0)).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  AdvanceMs(500);
  ASSERT_TRUE(logger->Start().IsOk());
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(100)).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  EXPECT_EQ(Files(), (std::vector<std::string>{"2024-05-01/10-00-00.wav", "2024-05-01/10-00-00_1.wav"}));
  EXPECT_EQ(ReadWave(PathOf("2024-05-01/10-00-00.wav")).data, SampleBytes(Block16(0)));
  EXPECT_EQ(ReadWave(PathOf("2024-05-01/10-00-00_1.wav")).data, SampleBytes(Block16(100)));
}

TEST_F(AudioLoggerTest, HighBitRateMp3LosesNoBlock) {
  // One-second blocks at 320 kbit/s encode to about 40 KB each.
  SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
  auto parameters = std::make_shared<Mp3AudioCodecParameters>();
  parameters->BitRate = 320;
  AudioLoggerSettings settings = Settings(AudioFormat(T::MP3, 44100, 2, parameters));
  settings.BlockMs = 1000;
  auto logger = StartedLogger(settings);
  EXPECT_EQ(logger->GetLoggedFormat()->GetCodecType(), T::PCM32Float);
  std::vector<float> tone(2 * 44100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.5 * std::sin(double(i) * 0.37));
  const auto format = std::make_shared<AudioFormat>(T::PCM32Float, 44100, 2);
  for (int second = 0; second < 3; ++second) {
    ASSERT_TRUE(logger->Log(AudioBufferPtr::FromFloat(format, tone.data(), 44100, 44100)).IsOk());
    WaitForWorker();
  }
  ASSERT_TRUE(logger->Stop(true).IsOk());
  ASSERT_EQ(Files(), std::vector<std::string>{"2024-05-01/10-00-00.mp3"});
  auto probe = test_support::ProbeStream(PathOf(Files()[0]));
  EXPECT_EQ(probe["bit_rate"], "320000");
  // Three seconds and the encoder's delay, flushed at Stop.
  const double duration = std::stod(probe["duration"].empty() ? "0" : probe["duration"]);
  EXPECT_GE(duration, 3.0);
  EXPECT_LE(duration, 3.0 + 3 * 1152 / 44100.0);
}

// A layer that cannot create folders, and whose files fail every write once `diskFull` is set.
class FailingLayer : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  using ForwardingFS::CreateDirectory;
  bool CreateDirectory(std::wstring_view path) noexcept override {
    if (refuseFolders) return Fail(platform::kErrorAccessDenied);
    return ForwardingFS::CreateDirectory(path);
  }

  std::atomic<bool> refuseFolders{false};
  std::atomic<bool> diskFull{false};

 private:
  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept override {
    return std::make_unique<FullFile>(std::move(file), this);
  }

  class FullFile : public fs::ForwardingFile {
   public:
    FullFile(std::unique_ptr<fs::IFile> target, FailingLayer* layer)
        : ForwardingFile(std::move(target)), _layer(layer) {}
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      done = 0;
      if (_layer->diskFull) return Fail(platform::kErrorDiskFull);
      return ForwardingFile::Write(buffer, count, done);
    }
    bool WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t& done,
                 bool keepPosition) noexcept override {
      done = 0;
      if (_layer->diskFull) return Fail(platform::kErrorDiskFull);
      return ForwardingFile::WriteAt(position, buffer, count, done, keepPosition);
    }

   private:
    FailingLayer* _layer;
  };
};

TEST_F(AudioLoggerTest, FileFailuresLoseThatFileAndTheLoggerRunsOn) {
  FailingLayer layer(fs::GetFS());
  fs::ScopedFSOverride installed(layer);
  SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
  fsys::create_directories(Parent());
  layer.refuseFolders = true;
  auto logger = StartedLogger(Settings(Mono16()));

  // The dated folder cannot be made: the first minute's file is lost.
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(0)).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  // The next minute's folder can be made.
  layer.refuseFolders = false;
  ASSERT_TRUE(logger->Start().IsOk());
  AdvanceMs(60'000);
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(100)).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  // The disk is full.
  layer.diskFull = true;
  ASSERT_TRUE(logger->Start().IsOk());
  AdvanceMs(60'000);
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(200)).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());
  // Space again: the logger never stopped logging.
  layer.diskFull = false;
  ASSERT_TRUE(logger->Start().IsOk());
  AdvanceMs(60'000);
  ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(300)).IsOk());
  ASSERT_TRUE(logger->Stop(true).IsOk());

  EXPECT_EQ(Files(), (std::vector<std::string>{"2024-05-01/10-01-00.wav", "2024-05-01/10-02-00.wav",
                                               "2024-05-01/10-03-00.wav"}));
  EXPECT_EQ(ReadWave(PathOf("2024-05-01/10-01-00.wav")).data, SampleBytes(Block16(100)));
  EXPECT_EQ(test_support::ReadBytes(PathOf("2024-05-01/10-02-00.wav")), "");
  EXPECT_EQ(ReadWave(PathOf("2024-05-01/10-03-00.wav")).data, SampleBytes(Block16(300)));
}

uint32_t DataSizeField(const std::string& bytes) {
  uint32_t value = 0;
  if (bytes.size() >= 44) std::memcpy(&value, bytes.data() + 40, sizeof value);
  return value;
}

// A WAVE log is readable at every moment: read while it is written, its header's data size is at
// most a second of audio behind the data on disk (a killed process's file is tried in the slow
// tests).
TEST_F(AudioLoggerTest, AWaveLogIsReadableWhileItIsWritten) {
  SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
  const uint64_t second = 8000 * 2;
  auto logger = StartedLogger(Settings(Mono16()));
  for (int block = 1; block <= 105; ++block) {
    ASSERT_TRUE(LogSamples(*logger, Mono16(), Block16(int16_t(block))).IsOk());
    WaitForWorker();
    AdvanceMs(100);
    const std::string bytes = test_support::ReadBytes(PathOf("2024-05-01/10-00-00.wav"));
    ASSERT_EQ(bytes.size(), 44u + block * 1600u);
    ASSERT_LE(DataSizeField(bytes), bytes.size() - 44);
    ASSERT_LT(bytes.size() - 44 - DataSizeField(bytes), second) << "block " << block;
  }
  ASSERT_TRUE(logger->Stop(true).IsOk());
}

}  // namespace
}  // namespace media
