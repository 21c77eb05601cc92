// An audio logger whose disk stalls: its file writes wait until the disk is released, while the
// test hands in audio as a device thread would, 10 ms at a time on the manual clock. The logger
// must keep its memory as it was, allocate nothing, drop and count the blocks the writer cannot
// take, say so in the debug log once a minute at most, and write again once the disk is back,
// with silence where the dropped blocks were.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "support/allocation_counter.h"
#include "support/audio_log_fixture.h"
#include "support/counting_debug_log.h"
#include "support/tool_run.h"

namespace media {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kPeriodFrames = kRate / 100;  // 10 ms
constexpr int kPeriodsPerBlock = 10;             // the logger's 100 ms blocks
constexpr int kPeriodsPerSecond = 100;

// A file layer whose file writes wait while the disk is stalled.
class StallingDisk final : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;
  void Stall() {
    std::lock_guard lock(_mutex);
    _stalled = true;
  }
  bool IsStalled() {
    std::lock_guard lock(_mutex);
    return _stalled;
  }
  void Release() {
    {
      std::lock_guard lock(_mutex);
      _stalled = false;
    }
    _changed.notify_all();
  }
  // A write waits for the release (the worker is held); false after 10 s.
  bool WaitForHeldWrite() {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, 10s, [&] { return _held; });
  }

 private:
  class File final : public fs::ForwardingFile {
   public:
    File(std::unique_ptr<fs::IFile> file, StallingDisk& disk) : ForwardingFile(std::move(file)), _disk(disk) {}
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      _disk.WaitWhileStalled();
      return ForwardingFile::Write(buffer, count, done);
    }

   private:
    StallingDisk& _disk;
  };

  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept override {
    return std::make_unique<File>(std::move(file), *this);
  }
  void WaitWhileStalled() {
    std::unique_lock lock(_mutex);
    _held = _stalled;
    _changed.notify_all();
    _changed.wait(lock, [&] { return !_stalled; });
    _held = false;
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  bool _stalled = false;
  bool _held = false;
};

class AudioLoggerStallTest : public AudioLogFixture {
 protected:
  AudioLoggerStallTest() : _format(AudioCodecType::PCM16Fixed, kRate, kChannels) {
    SetTime(UtcTicks(2024, 5, 1, 10, 0, 0));
    // One buffer, refilled for every period as a device refills its own.
    _buffer = View(_format, _samples.data(), _samples.size() * sizeof(int16_t));
  }
  // The logger's last file work has run before the disk layer goes.
  ~AudioLoggerStallTest() override {
    _disk.Release();
    if (_logger) (void)_logger->Stop(true).MarkHandled();
    _logger.reset();
    WaitForWorker();
  }

  // A logger of 16-bit stereo, or of the codec type given, fed 16-bit stereo.
  void Start(AudioCodecType type = AudioCodecType::PCM16Fixed) {
    _logger = StartedLogger(Settings(AudioFormat(type, kRate, kChannels)));
  }

  // Hands in `periods` periods of audio, each sample numbered, and advances the clock with them;
  // adds to `allocations` what the logger's calls allocated. While the disk runs, the files keep
  // up with the audio.
  void Feed(int periods, uint64_t* allocations = nullptr) {
    for (int i = 0; i < periods; ++i) {
      if (!_disk.IsStalled() && i % kPeriodsPerBlock == 0) WaitForWorker();
      for (int16_t& sample : _samples) sample = static_cast<int16_t>(_sampleNumber++);
      std::optional<test_support::ThisThreadAllocations> counted;
      if (allocations != nullptr) counted.emplace();
      const ErrInfo result = _logger->Log(_buffer);
      if (counted) *allocations += counted->Count();
      ASSERT_TRUE(result.IsOk()) << result.GetShortText();
      AdvanceMs(10);
    }
  }
  // The bytes the logger was handed for samples [first, first + count) (or silence).
  std::string Samples(uint64_t first, uint64_t count, bool silence = false) const {
    std::vector<int16_t> samples(count);
    for (uint64_t i = 0; i < count; ++i) samples[i] = silence ? 0 : static_cast<int16_t>(first + i);
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
  }

  ScopedCountingDebugLog _log;
  StallingDisk _disk{fs::GetFS()};
  fs::ScopedFSOverride _installed{_disk};
  const AudioFormat _format;
  std::unique_ptr<AudioLogger> _logger;
  std::vector<int16_t> _samples = std::vector<int16_t>(kPeriodFrames * kChannels);
  AudioBufferPtr _buffer;
  uint64_t _sampleNumber = 0;
};

TEST_F(AudioLoggerStallTest, TenSecondsOfStalledDiskDropBlocksWithFlatMemoryAndLeaveAGap) {
  Start();
  const uint64_t blockSamples = uint64_t{kPeriodFrames} * kChannels * kPeriodsPerBlock;
  ASSERT_EQ(_logger->GetBlockSize(), blockSamples * sizeof(int16_t));
  // A second of warm-up, written.
  Feed(kPeriodsPerSecond);
  WaitForWorker();
  const uint64_t heldBefore = _logger->GetBlockBytes();

  _disk.Stall();
  uint64_t allocations = 0;
  {
    test_support::AllocationWindow window;
    Feed(10 * kPeriodsPerSecond, &allocations);
  }
  ASSERT_TRUE(_disk.WaitForHeldWrite());
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(_logger->GetBlockBytes(), heldBefore);
  // The writer took a second of blocks (one of them held in its write); the other 9 s dropped.
  const uint64_t blocks = 10 * kPeriodsPerSecond / kPeriodsPerBlock;
  const uint64_t queued = blocks - _logger->GetDroppedBlocks();
  EXPECT_EQ(queued, kPeriodsPerSecond / kPeriodsPerBlock);
  EXPECT_EQ(_log.Log().CountContaining(L"blocks dropped"), 0u) << "said before the writer is back";

  // The disk is back: the queued blocks are written, and the next block follows the gap.
  _disk.Release();
  WaitForWorker();
  Feed(kPeriodsPerBlock);
  const std::wstring said = std::to_wstring(_logger->GetDroppedBlocks()) + L" blocks dropped: the file writer is behind";
  EXPECT_EQ(_log.Log().CountContaining(said), 1u);
  EXPECT_EQ(_log.Log().CountContaining(L"blocks dropped"), 1u);
  ASSERT_TRUE(_logger->Stop(true).IsOk());

  ASSERT_EQ(Files(), std::vector<std::string>{"2024-05-01/10-00-00.wav"});
  const uint64_t warmUp = blockSamples * 10;
  const uint64_t written = warmUp + queued * blockSamples;
  const uint64_t gap = (blocks - queued) * blockSamples;
  const std::string expected =
      Samples(0, written) + Samples(0, gap, true) + Samples(written + gap, blockSamples);
  const WaveContent wave = ReadWave(PathOf(Files()[0]));
  ASSERT_EQ(wave.data.size(), expected.size());
  EXPECT_TRUE(wave.data == expected) << "the audio after the gap is not at its time";
}

// A stall that goes on is said a minute after its first drop; the blocks dropped after that line
// are said once the writer is back and a minute has passed since it. Together the lines count
// every block dropped.
TEST_F(AudioLoggerStallTest, ALongStallIsSaidOnceAMinute) {
  Start();
  Feed(kPeriodsPerSecond);
  WaitForWorker();
  _disk.Stall();
  Feed(70 * kPeriodsPerSecond);
  EXPECT_EQ(_log.Log().CountContaining(L"blocks dropped"), 1u);
  _disk.Release();
  WaitForWorker();
  // Back at 71 s, but the line before was said at 62 s.
  Feed(kPeriodsPerSecond);
  EXPECT_EQ(_log.Log().CountContaining(L"blocks dropped"), 1u);
  Feed(60 * kPeriodsPerSecond);

  uint64_t said = 0;
  for (const CountingDebugLog::Line& line : _log.Log().Lines()) {
    const size_t at = line.text.find(L": ");
    if (line.text.find(L"blocks dropped") == std::wstring::npos || at == std::wstring::npos) continue;
    said += std::stoull(line.text.substr(at + 2));
  }
  EXPECT_EQ(_log.Log().CountContaining(L"blocks dropped"), 2u);
  EXPECT_EQ(said, _logger->GetDroppedBlocks());
  EXPECT_GT(_logger->GetDroppedBlocks(), 0u);
}

// An MP3 log gets encoded silence in place of the dropped blocks: it lasts as long as the audio
// logged, and the gap is silent.
TEST_F(AudioLoggerStallTest, AnMp3LogKeepsItsLengthAcrossAStall) {
  Start(AudioCodecType::MP3);
  Feed(kPeriodsPerSecond);
  WaitForWorker();
  _disk.Stall();
  Feed(3 * kPeriodsPerSecond);
  // A second queued, two dropped: the gap is from 2 s to 4 s.
  EXPECT_EQ(_logger->GetDroppedBlocks(), uint64_t{2 * kPeriodsPerSecond / kPeriodsPerBlock});
  _disk.Release();
  Feed(kPeriodsPerSecond);
  ASSERT_TRUE(_logger->Stop(true).IsOk());

  ASSERT_EQ(Files(), std::vector<std::string>{"2024-05-01/10-00-00.mp3"});
  std::string errors;
  const std::vector<float> decoded = test_support::DecodeToFloat(PathOf(Files()[0]), "mp3float", kChannels, &errors);
  EXPECT_EQ(errors, "");
  // Five seconds and the encoder's delay, flushed at Stop.
  const size_t frames = decoded.size() / kChannels;
  EXPECT_GE(frames, 5 * kRate);
  EXPECT_LE(frames, 5 * kRate + 3 * 1152);
  // The encoder's delay moves the gap by less than 0.1 s.
  float gapPeak = 0;
  for (size_t i = size_t{21} * kRate / 10 * kChannels; i < size_t{39} * kRate / 10 * kChannels && i < decoded.size(); ++i) {
    gapPeak = std::max(gapPeak, std::abs(decoded[i]));
  }
  EXPECT_LT(gapPeak, 0.001f);
  float audioPeak = 0;
  for (size_t i = size_t{41} * kRate / 10 * kChannels; i < size_t{49} * kRate / 10 * kChannels && i < decoded.size(); ++i) {
    audioPeak = std::max(audioPeak, std::abs(decoded[i]));
  }
  EXPECT_GT(audioPeak, 0.1f);
}

}  // namespace
}  // namespace media
