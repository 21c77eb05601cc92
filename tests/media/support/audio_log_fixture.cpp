/*
 * Feeds an audio logger a numbered stream under a manual clock and reads back what it wrote.
 * FeedStream cuts each block from a running frame count and moves the clock 100 ms after it, so
 * audio and wall time advance together. The logger's writing happens on a single worker thread,
 * which tests either wait for, to find the files up to date, or hold busy, to make blocks queue
 * up.
 */
#include "support/audio_log_fixture.h"

#include <algorithm>

#include "media/files/wave_header.h"
#include "support/memory_file.h"

namespace media {

std::string log_stream::Samples(uint64_t first, uint64_t count) {
  std::vector<int16_t> samples(count);
  // Sample 29999 has the value 30000 and sample 30000 starts again at 1, so values fit 16 bits and
  // are never 0.
  for (uint64_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>((first + i) % 30000 + 1);
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
}

int64_t UtcTicks(int year, int month, int day, int hour, int minute, int second, int ms) {
  UnpackedValue date;
  date.year = uint16_t(year);
  date.month = uint16_t(month);
  date.day = uint16_t(day);
  // The date counts as whole days of 86400 seconds; a second is 10,000,000 ticks and a millisecond
  // 10,000.
  const int64_t seconds = int64_t(date.GetDateAsInteger()) * 86400 + hour * 3600 + minute * 60 + second;
  return seconds * 10'000'000 + int64_t(ms) * 10'000;
}

AudioLogFixture::AudioLogFixture() : _worker(std::make_shared<os::BackgroundWorker>(L"AudioLogTest")) {
  // WaitForWorker and HoldWorker both rely on there being one thread: with a second one, other
  // tasks could run past theirs.
  _worker->Start(1, 0, 0);
}

AudioLogFixture::~AudioLogFixture() { _worker->Stop(); }

AudioLoggerSettings AudioLogFixture::Settings(const AudioFormat& format) const {
  AudioLoggerSettings settings;
  settings.Format = format;
  settings.ParentFolder = Parent().wstring();
  settings.PeriodMinutes = 1;
  return settings;
}

std::unique_ptr<AudioLogger> AudioLogFixture::StartedLogger(const AudioLoggerSettings& settings) {
  auto logger = CreateAudioLogger(_worker);
  const ErrInfo init = logger->Init(settings);
  EXPECT_TRUE(init.IsOk()) << init.GetShortText();
  const ErrInfo start = logger->Start();
  EXPECT_TRUE(start.IsOk()) << start.GetShortText();
  return logger;
}

void AudioLogFixture::WaitForWorker() {
  _worker->Post(this, [] {});
  _worker->Wait(this);
}

std::promise<void> AudioLogFixture::HoldWorker() {
  std::promise<void> release;
  // The task goes on waiting after this call has returned, so it holds its own copy of a shared
  // future instead of a reference to a local.
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> busy;
  std::future<void> holding = busy.get_future();
  _worker->Post(this, [released, &busy] {
    busy.set_value();
    released.wait();
  });
  // Without this wait a test could log blocks before the worker has reached the blocking task.
  holding.wait();
  return release;
}

void AudioLogFixture::FeedStream(AudioLogger& logger, int blocks, bool waited) {
  const AudioFormat format(AudioCodecType::PCM16Fixed, log_stream::kRate, 1);
  for (int i = 0; i < blocks; ++i) {
    std::string bytes = log_stream::Samples(_streamFrames, log_stream::kBlockFrames);
    _streamFrames += log_stream::kBlockFrames;
    // Not ASSERT: a test that holds the worker goes on to release it.
    EXPECT_TRUE(logger.Log(View(format, bytes.data(), bytes.size())).IsOk());
    if (waited) WaitForWorker();
    AdvanceMs(100);
  }
}

std::vector<std::string> AudioLogFixture::Files() const {
  std::vector<std::string> files;
  std::error_code error;
  // With the error code, a parent folder that doesn't exist yet gives the end iterator instead of
  // an exception, and the list is empty.
  for (auto it = std::filesystem::recursive_directory_iterator(Parent(), error);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files.push_back(std::filesystem::relative(it->path(), Parent()).string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(files.begin(), files.end());
  return files;
}

AudioBufferPtr AudioLogFixture::View(const AudioFormat& format, void* data, uint64_t bytes) {
  return AudioBufferPtr(format, data, bytes, bytes);
}

WaveContent ReadWave(const std::string& path) {
  test_support::MemoryFile file(test_support::ReadBytes(path));
  RIFF::WaveHeader header;
  WaveContent content;
  content.ok = RIFF::ParseWaveHeader(header, file);
  if (!content.ok) return content;
  content.channels = header.GetNumChans();
  content.bits = header.GetBitsPerSample();
  content.rate = header.GetSampleFreq();
  // A data size in the header that runs past the file's end gives the bytes there are, so tests
  // can see the shortfall in the length.
  content.data = file.Bytes().substr(header.GetDataOffset(), header.GetDataSize());
  return content;
}

}  // namespace media
