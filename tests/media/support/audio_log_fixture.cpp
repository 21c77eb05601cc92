#include "support/audio_log_fixture.h"

#include <algorithm>

#include "media/files/wave_header.h"
#include "support/memory_file.h"

namespace media {

int64_t UtcTicks(int year, int month, int day, int hour, int minute, int second, int ms) {
  UnpackedValue date;
  date.year = uint16_t(year);
  date.month = uint16_t(month);
  date.day = uint16_t(day);
  const int64_t seconds = int64_t(date.GetDateAsInteger()) * 86400 + hour * 3600 + minute * 60 + second;
  return seconds * 10'000'000 + int64_t(ms) * 10'000;
}

AudioLogFixture::AudioLogFixture() : _worker(std::make_shared<os::BackgroundWorker>(L"AudioLogTest")) {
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

std::vector<std::string> AudioLogFixture::Files() const {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(Parent(), error);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files.push_back(std::filesystem::relative(it->path(), Parent()).string());
  }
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
  content.data = file.Bytes().substr(header.GetDataOffset(), header.GetDataSize());
  return content;
}

}  // namespace media
