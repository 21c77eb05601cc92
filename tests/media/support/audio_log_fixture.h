#pragma once
// A fixture for audio logger tests: a manual clock set to a chosen UTC time, a one-thread
// background worker, a temporary parent folder and the files the logger leaves in it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "foundation/workers/background_worker.h"
#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/loggers/audio_logger.h"
#include "support/temp_folder.h"

namespace media {

// The stream that tests of failing disks and folders hand in: 8 kHz 16-bit mono in the logger's
// 100 ms blocks, whose sample n is n % 30000 + 1, never silence, so that each byte of a file
// says where in the stream it came from and the silence put in for lost audio shows.
namespace log_stream {
inline constexpr uint32_t kRate = 8000;
inline constexpr uint64_t kBlockFrames = kRate / 10;
inline constexpr uint64_t kBlockBytes = kBlockFrames * 2;
inline constexpr int kBlocksPerSecond = 10;
// The bytes of `count` samples of the stream from sample `first`.
std::string Samples(uint64_t first, uint64_t count);
// The bytes of `frames` frames of silence.
inline std::string Silence(uint64_t frames) { return std::string(frames * 2, '\0'); }
}  // namespace log_stream

// 100-ns ticks of a UTC date and time.
int64_t UtcTicks(int year, int month, int day, int hour, int minute, int second, int ms = 0);

class AudioLogFixture : public testing::Test {
 protected:
  AudioLogFixture();
  ~AudioLogFixture() override;

  // Settings for a logger of `format` under the parent folder: 1-minute periods, UTC.
  AudioLoggerSettings Settings(const AudioFormat& format) const;
  // A started logger with the settings; fails the test when Init or Start fail.
  std::unique_ptr<AudioLogger> StartedLogger(const AudioLoggerSettings& settings);

  // The files under the parent folder, as paths relative to it, sorted.
  std::vector<std::string> Files() const;
  std::filesystem::path Parent() const { return _folder.Path() / "logs"; }
  std::string PathOf(const std::string& relative) const { return (Parent() / relative).string(); }

  // Returns once the worker has run the work posted so far (its one thread runs a task posted
  // now after it): a test that logs faster than real time lets the files keep up, as a disk does.
  void WaitForWorker();
  // Returns once the worker's one thread is held busy, until the promise returned is set or
  // destroyed: the blocks logged meanwhile wait in the queue, and those with no room are dropped.
  std::promise<void> HoldWorker();
  // Hands `logger` the next `blocks` blocks of the log stream, 100 ms each on the clock; with
  // `waited`, the worker writes each before the next, as a disk that keeps up does.
  void FeedStream(AudioLogger& logger, int blocks, bool waited = true);
  // The frames of the log stream handed in so far.
  uint64_t _streamFrames = 0;
  void SetTime(int64_t ticks) { _clock.SetWallTime100ns(ticks); }
  void AdvanceMs(uint64_t ms) { _clock.AdvanceMs(ms); }
  // A view of interleaved samples as a buffer of the format.
  static AudioBufferPtr View(const AudioFormat& format, void* data, uint64_t bytes);

  foundation::ManualClock _clock;
  foundation::ScopedClock _scopedClock{_clock};
  test_support::TempFolder _folder{"audio-log"};
  const impl::LibraryInitTerm _library;
  std::shared_ptr<os::BackgroundWorker> _worker;
};

// The samples of a WAVE file the logger wrote (its data chunk), and its channels and bits.
struct WaveContent {
  bool ok = false;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t rate = 0;
  std::string data;
};
WaveContent ReadWave(const std::string& path);

}  // namespace media
