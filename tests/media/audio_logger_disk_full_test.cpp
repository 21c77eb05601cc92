// An audio logger whose disk fails: for a stretch of blocks every file write fails with
// disk-full or an I/O error (the first one after landing part of its bytes, as a disk that fills
// midway does), then writes work again. The file must keep its time (the lost stretch silent,
// the audio after it at its place, a stretch over its end silence at its end), its WAVE header
// must describe exactly the data in it once the disk lets it, a file that could not be opened
// must be opened again at its path, audio is never cut away to match a header, and the debug
// log must say the loss, with the system's reason, once a minute at most.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "platform/win32_error.h"
#include "support/audio_log_fixture.h"
#include "support/counting_debug_log.h"
#include "support/temp_folder.h"
#include "support/tool_run.h"

// A namespace of its own: the unity build puts this file beside the other logger tests.
namespace media::disk_full_test {
namespace {

using T = AudioCodecType;
using namespace log_stream;


// A file layer whose disk is full while the test says so: a file write then fails with
// disk-full (or the code Fill was given) after landing at most the bytes Fill allowed (once),
// and with `refuseOpen` so does creating a file; with `onlyHeaders` only positioned writes (the
// WAVE headers) fail. Space returns with Free.
class FillingDisk final : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  using ForwardingFS::OpenFile;

  std::unique_ptr<fs::IFile> OpenFile(std::wstring_view path, uint32_t flags,
                                      uint32_t attributes) noexcept override {
    if (_full && refuseOpen && (flags & fs::kOpenWrite) != 0) return FailOpen(platform::kErrorDiskFull);
    return ForwardingFS::OpenFile(path, flags, attributes);
  }
  // From now writes fail with `code`; the first of them lands `landing` bytes of its own.
  void Fill(uint32_t landing = 0, uint32_t code = platform::kErrorDiskFull) {
    _landing = landing;
    _code = code;
    _full = true;
  }
  void Free() { _full = false; }

  std::atomic<bool> refuseOpen{false};
  std::atomic<bool> onlyHeaders{false};

 private:
  class File final : public fs::ForwardingFile {
   public:
    File(std::unique_ptr<fs::IFile> target, FillingDisk& disk) : ForwardingFile(std::move(target)), _disk(disk) {}
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      done = 0;
      if (!_disk._full || _disk.onlyHeaders) return ForwardingFile::Write(buffer, count, done);
      const uint32_t landing = std::min(count, _disk._landing.exchange(0));
      if (landing != 0 && !ForwardingFile::Write(buffer, landing, done)) return false;
      return Fail(_disk._code);
    }
    bool WriteAt(uint64_t position, const void* buffer, uint32_t count, uint32_t& done,
                 bool keepPosition) noexcept override {
      done = 0;
      if (_disk._full) return Fail(_disk._code);
      return ForwardingFile::WriteAt(position, buffer, count, done, keepPosition);
    }

   private:
    FillingDisk& _disk;
  };

  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept override {
    return std::make_unique<File>(std::move(file), *this);
  }

  std::atomic<bool> _full{false};
  std::atomic<uint32_t> _landing{0};
  std::atomic<uint32_t> _code{platform::kErrorDiskFull};
};

uint32_t Field32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  if (bytes.size() >= offset + 4) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

class AudioLoggerDiskFullTest : public AudioLogFixture {
 protected:
  AudioLoggerDiskFullTest() { SetTime(UtcTicks(2024, 5, 1, 10, 0, 0)); }
  // The logger's last file work has run before the disk layer goes.
  ~AudioLoggerDiskFullTest() override {
    _disk.Free();
    if (_logger) (void)_logger->Stop(true).MarkHandled();
    _logger.reset();
    WaitForWorker();
  }

  void Start(AudioLoggerSettings settings) { _logger = StartedLogger(settings); }
  // Hands in `blocks` blocks of the log stream, each written before the next.
  void Feed(int blocks) { FeedStream(*_logger, blocks); }
  // The blocks and bytes the loss lines of the debug log say together, and how many there are.
  struct Said {
    uint64_t lines = 0;
    uint64_t blocks = 0;
    uint64_t bytes = 0;
  };
  Said LossLines() {
    Said said;
    for (const CountingDebugLog::Line& line : _log.Log().Lines()) {
      const size_t at = line.text.find(L".wav: ");
      if (line.text.find(L" not written: ") == std::wstring::npos || at == std::wstring::npos) continue;
      ++said.lines;
      said.blocks += std::stoull(line.text.substr(at + 6));
      said.bytes += std::stoull(line.text.substr(line.text.find(L'(', at) + 1));
    }
    return said;
  }

  // Hands in `blocks` blocks at once, without letting the worker catch up in between.
  void FeedUnwaited(int blocks) { FeedStream(*_logger, blocks, false); }

  ScopedCountingDebugLog _log;
  FillingDisk _disk{fs::GetFS()};
  fs::ScopedFSOverride _installed{_disk};
  std::unique_ptr<AudioLogger> _logger;
};

// 2 s written, 2 s of full disk, 2 s written again: the file holds 6 s, the 2 s lost are silent,
// the header's data size is the data after it, and ffprobe reads 6 s. The first failing write
// lands part of a block (a partial frame too) or nothing.
TEST_F(AudioLoggerDiskFullTest, AFullDiskMidFileLeavesSilenceInPlaceAndAMatchingHeader) {
  for (const uint32_t landing : {0u, 1001u}) {
    SCOPED_TRACE(landing);
    std::filesystem::remove_all(Parent());
    _log.Log().Clear();
    _streamFrames = 0;
    SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
    Start(Settings(AudioFormat(T::PCM16Fixed, kRate, 1)));
    Feed(2 * kBlocksPerSecond);
    _disk.Fill(landing);
    Feed(2 * kBlocksPerSecond);
    EXPECT_EQ(LossLines().lines, 0u) << "said while the disk is still full";
    _disk.Free();
    Feed(2 * kBlocksPerSecond);
    ASSERT_TRUE(_logger->Stop(true).IsOk());

    ASSERT_EQ(Files(), std::vector<std::string>{"2024-05-01/10-00-00.wav"});
    const std::string path = PathOf(Files()[0]);
    const std::string bytes = test_support::ReadBytes(path);
    const uint64_t frames = 6 * kRate;
    ASSERT_EQ(bytes.size(), 44 + frames * 2);
    EXPECT_EQ(Field32(bytes, 40), frames * 2) << "the header's data size";
    EXPECT_EQ(Field32(bytes, 4), frames * 2 + 36);
    const std::string expected = Samples(0, 2 * kRate) + Silence(2 * kRate) + Samples(4 * kRate, 2 * kRate);
    EXPECT_TRUE(bytes.substr(44) == expected) << "the lost stretch is not silence, or the audio after it moved";
    EXPECT_EQ(test_support::ProbeStream(path)["duration"], "6.000000");

    // Said once, when writing worked again: the blocks, their bytes and why.
    const Said said = LossLines();
    EXPECT_EQ(said.lines, 1u);
    EXPECT_EQ(said.blocks, uint64_t{2 * kBlocksPerSecond});
    EXPECT_EQ(said.bytes, 2 * kBlocksPerSecond * kBlockBytes);
    EXPECT_EQ(_log.Log().CountContaining(L"10-00-00.wav: 20 blocks (32000 bytes) not written: "
                                         L"There is not enough space on the disk. (error 112)"),
              1u);
  }
}

// An MP3 log through the same stretch: the encoder is fed silence for the audio whose frames
// the disk refused, so the stream decodes without errors (no half frame stays), lasts the 6 s
// and is silent where the disk was full.
TEST_F(AudioLoggerDiskFullTest, AnMp3LogKeepsItsLengthAndAWholeStreamAcrossAFullDisk) {
  Start(Settings(AudioFormat(T::MP3, kRate, 1)));
  Feed(2 * kBlocksPerSecond);
  _disk.Fill(333);
  Feed(2 * kBlocksPerSecond);
  _disk.Free();
  Feed(2 * kBlocksPerSecond);
  ASSERT_TRUE(_logger->Stop(true).IsOk());

  ASSERT_EQ(Files(), std::vector<std::string>{"2024-05-01/10-00-00.mp3"});
  std::string errors;
  const std::vector<float> decoded = test_support::DecodeToFloat(PathOf(Files()[0]), "mp3float", 1, &errors);
  EXPECT_EQ(errors, "");
  // Six seconds and the encoder's delay and padding, flushed at Stop (576-sample frames).
  EXPECT_GE(decoded.size(), 6 * kRate);
  EXPECT_LE(decoded.size(), 6 * kRate + 4 * 576);
  // The encoder's delay moves the stretch by less than 0.2 s.
  float gapPeak = 0;
  for (size_t i = size_t{22} * kRate / 10; i < size_t{38} * kRate / 10 && i < decoded.size(); ++i) {
    gapPeak = std::max(gapPeak, std::abs(decoded[i]));
  }
  EXPECT_LT(gapPeak, 0.001f);
  float audioPeak = 0;
  for (size_t i = size_t{42} * kRate / 10; i < size_t{58} * kRate / 10 && i < decoded.size(); ++i) {
    audioPeak = std::max(audioPeak, std::abs(decoded[i]));
  }
  EXPECT_GT(audioPeak, 0.1f);
  EXPECT_EQ(_log.Log().CountContaining(L"10-00-00.mp3: 20 blocks ("), 1u);
}

// A file opened while the disk is full (its creation refused, or its header not written) is
// opened again at its path once space returns, at most a second after the last try; it starts
// with silence for what was lost, so it still starts at its name's time.
TEST_F(AudioLoggerDiskFullTest, AFileThatCouldNotBeOpenedIsOpenedAgainWhenSpaceReturns) {
  for (const bool refuseOpen : {true, false}) {
    SCOPED_TRACE(refuseOpen ? "creation refused" : "header refused");
    std::filesystem::remove_all(Parent());
    std::filesystem::create_directories(Parent() / "2024-05-01");
    _log.Log().Clear();
    _streamFrames = 0;
    SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
    _disk.refuseOpen = refuseOpen;
    _disk.Fill();
    Start(Settings(AudioFormat(T::PCM16Fixed, kRate, 1)));
    // Tried at 0 s, 1 s and 2 s; space returns at 2.5 s and the try at 3 s opens it.
    Feed(25);
    _disk.Free();
    Feed(15);
    ASSERT_TRUE(_logger->Stop(true).IsOk());

    ASSERT_EQ(Files(), std::vector<std::string>{"2024-05-01/10-00-00.wav"});
    const std::string path = PathOf(Files()[0]);
    const std::string bytes = test_support::ReadBytes(path);
    const uint64_t frames = 40 * kBlockFrames;
    ASSERT_EQ(bytes.size(), 44 + frames * 2);
    EXPECT_EQ(Field32(bytes, 40), frames * 2);
    EXPECT_TRUE(bytes.substr(44) == Silence(30 * kBlockFrames) + Samples(30 * kBlockFrames, 10 * kBlockFrames));
    EXPECT_EQ(test_support::ProbeStream(path)["duration"], "4.000000");
    const Said said = LossLines();
    EXPECT_EQ(said.lines, 1u);
    EXPECT_EQ(said.blocks, 30u);
  }
}

// A disk full for 90 s: said a minute into it (once), and the rest when the file ends at Stop;
// together the lines count every block lost.
TEST_F(AudioLoggerDiskFullTest, ALongFailureIsSaidOnceAMinuteAndTheRestAtStop) {
  AudioLoggerSettings settings = Settings(AudioFormat(T::PCM16Fixed, kRate, 1));
  settings.PeriodMinutes = 60;
  Start(settings);
  Feed(kBlocksPerSecond);
  _disk.Fill();
  Feed(90 * kBlocksPerSecond);
  EXPECT_EQ(LossLines().lines, 1u);
  _disk.Free();
  // Writing works again 30 s after the line: not said yet.
  Feed(kBlocksPerSecond);
  EXPECT_EQ(LossLines().lines, 1u);
  ASSERT_TRUE(_logger->Stop(true).IsOk());
  const Said said = LossLines();
  EXPECT_EQ(said.lines, 2u);
  EXPECT_EQ(said.blocks, uint64_t{90 * kBlocksPerSecond});
  EXPECT_EQ(said.bytes, 90 * kBlocksPerSecond * kBlockBytes);
  const WaveContent wave = ReadWave(PathOf(Files().at(0)));
  EXPECT_EQ(wave.data.size(), 92 * kRate * 2);
}

// Blocks dropped because the worker is behind, with no block after them to say them: Stop says
// them, in the drop line's form.
TEST_F(AudioLoggerDiskFullTest, DropsAfterTheLastLineAreSaidAtStop) {
  Start(Settings(AudioFormat(T::PCM16Fixed, kRate, 1)));
  // The worker's one thread is busy before the first block comes: a block it wrote first would
  // free room, and the drops would be said by the block after them.
  std::promise<void> release = HoldWorker();
  const AudioFormat format(T::PCM16Fixed, kRate, 1);
  for (int block = 0; block < 3 * kBlocksPerSecond; ++block) {
    std::string bytes = Samples(0, kBlockFrames);
    // Not ASSERT: the worker must be released whatever happens.
    EXPECT_TRUE(_logger->Log(View(format, bytes.data(), bytes.size())).IsOk());
  }
  release.set_value();
  ASSERT_GT(_logger->GetDroppedBlocks(), 0u);
  EXPECT_EQ(_log.Log().CountContaining(L"blocks dropped"), 0u);
  ASSERT_TRUE(_logger->Stop(true).IsOk());
  const std::wstring said = std::to_wstring(_logger->GetDroppedBlocks()) + L" blocks dropped: the file writer is behind";
  EXPECT_EQ(_log.Log().CountContaining(said), 1u);
}

// Writes fail with an I/O error from second 55 to second 65 of a 1-minute log, over the turn:
// the first file keeps its 55 s of audio (no cut to a header that could not be written) and,
// once writes work again, gets the 5 s it lost as silence at its end and the header of its full
// minute; the second file, opened late, starts with the silence of its first 5 s.
TEST_F(AudioLoggerDiskFullTest, AnOutageOverATurnLeavesTheOldFileItsAudioAndItsMinute) {
  Start(Settings(AudioFormat(T::PCM16Fixed, kRate, 1)));
  Feed(55 * kBlocksPerSecond);
  _disk.Fill(1001, platform::kErrorIoDevice);
  Feed(10 * kBlocksPerSecond);
  _disk.Free();
  Feed(5 * kBlocksPerSecond);
  ASSERT_TRUE(_logger->Stop(true).IsOk());

  ASSERT_EQ(Files(), (std::vector<std::string>{"2024-05-01/10-00-00.wav", "2024-05-01/10-01-00.wav"}));
  const std::string first = test_support::ReadBytes(PathOf(Files()[0]));
  ASSERT_EQ(first.size(), 44 + 60 * kRate * 2);
  EXPECT_EQ(Field32(first, 40), 60 * kRate * 2) << "the header's data size";
  EXPECT_TRUE(first.substr(44) == Samples(0, 55 * kRate) + Silence(5 * kRate));
  EXPECT_EQ(test_support::ProbeStream(PathOf(Files()[0]))["duration"], "60.000000");
  const std::string second = test_support::ReadBytes(PathOf(Files()[1]));
  ASSERT_EQ(second.size(), 44 + 10 * kRate * 2);
  EXPECT_EQ(Field32(second, 40), 10 * kRate * 2);
  EXPECT_TRUE(second.substr(44) == Silence(5 * kRate) + Samples(65 * kRate, 5 * kRate));

  EXPECT_EQ(_log.Log().CountContaining(L"10-00-00.wav: 50 blocks (80000 bytes) not written: The request "
                                       L"could not be performed because of an I/O device error. (error 1117)"),
            1u);
  EXPECT_EQ(_log.Log().CountContaining(L"left unfinished"), 0u);
}

// An MP3 file's silence goes through the encoder, which goes on into the next file: the time an
// outage over the turn took from the end of an MP3 file stays missing, and the line says how much.
TEST_F(AudioLoggerDiskFullTest, AnMp3FilesEndLostOverATurnIsSaid) {
  Start(Settings(AudioFormat(T::MP3, kRate, 1)));
  Feed(55 * kBlocksPerSecond);
  _disk.Fill(0, platform::kErrorIoDevice);
  Feed(10 * kBlocksPerSecond);
  _disk.Free();
  Feed(kBlocksPerSecond);
  ASSERT_TRUE(_logger->Stop(true).IsOk());
  EXPECT_EQ(_log.Log().CountContaining(L"10-00-00.mp3: left unfinished: its last 5000 ms are missing: The "
                                       L"request could not be performed because of an I/O device error. "
                                       L"(error 1117)"),
            1u);
  std::string errors;
  const std::vector<float> decoded =
      test_support::DecodeToFloat(PathOf("2024-05-01/10-00-00.mp3"), "mp3float", 1, &errors);
  EXPECT_EQ(errors, "");
  EXPECT_LE(decoded.size(), 56 * kRate);
}

// Header writes refused from second 30 on while the audio still lands: the file past its turn
// is tried again for ten minutes, then let go with all its audio under the header of 30 s, and
// the line says so.
TEST_F(AudioLoggerDiskFullTest, AHeaderRefusedForGoodIsLeftStaleOverAllTheAudioAndSaid) {
  Start(Settings(AudioFormat(T::PCM16Fixed, kRate, 1)));
  Feed(30 * kBlocksPerSecond);
  _disk.onlyHeaders = true;
  _disk.Fill(0, platform::kErrorIoDevice);
  Feed(31 * kBlocksPerSecond);
  EXPECT_EQ(_log.Log().CountContaining(L"left unfinished"), 0u) << "let go before its time";
  AdvanceMs(10 * 60 * 1000);
  Feed(1);

  const std::string path = PathOf("2024-05-01/10-00-00.wav");
  const std::string bytes = test_support::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 44 + 60 * kRate * 2) << "audio was cut away";
  EXPECT_EQ(Field32(bytes, 40), 30 * kRate * 2);
  EXPECT_TRUE(bytes.substr(44) == Samples(0, 60 * kRate));
  EXPECT_EQ(_log.Log().CountContaining(L"10-00-00.wav: left unfinished: its header is stale: it says 480000 "
                                       L"bytes of data, the file holds 960000: The request could not be "
                                       L"performed because of an I/O device error. (error 1117)"),
            1u);
}

// The worker falls behind just before a turn, so the last second of the first file and the
// first half second of the next are dropped: the first file ends with a second of silence and
// lasts its minute, the next starts with half a second of it.
TEST_F(AudioLoggerDiskFullTest, BlocksDroppedJustBeforeATurnAreSilenceAtTheOldFilesEnd) {
  Start(Settings(AudioFormat(T::PCM16Fixed, kRate, 1)));
  Feed(58 * kBlocksPerSecond);
  std::promise<void> release = HoldWorker();
  // The queue takes a second of blocks (58 s to 59 s); 59 s to 60.5 s find none free.
  FeedUnwaited(25);
  release.set_value();
  WaitForWorker();
  EXPECT_EQ(_logger->GetDroppedBlocks(), 15u);
  Feed(45);
  ASSERT_TRUE(_logger->Stop(true).IsOk());

  ASSERT_EQ(Files(), (std::vector<std::string>{"2024-05-01/10-00-00.wav", "2024-05-01/10-01-00.wav"}));
  const std::string first = test_support::ReadBytes(PathOf(Files()[0]));
  ASSERT_EQ(first.size(), 44 + 60 * kRate * 2);
  EXPECT_EQ(Field32(first, 40), 60 * kRate * 2);
  EXPECT_TRUE(first.substr(44) == Samples(0, 59 * kRate) + Silence(kRate));
  const std::string second = test_support::ReadBytes(PathOf(Files()[1]));
  ASSERT_EQ(second.size(), 44 + 5 * kRate * 2);
  EXPECT_TRUE(second.substr(44) == Silence(kRate / 2) + Samples(60 * kRate + kRate / 2, 4 * kRate + kRate / 2));
}

}  // namespace
}  // namespace media::disk_full_test
