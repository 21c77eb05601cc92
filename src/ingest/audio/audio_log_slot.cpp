#include "ingest/audio/audio_log_slot.h"

#include <algorithm>

#include "foundation/fs/fs_instance.h"

namespace Media {

AudioLogSlot::AudioLogSlot(std::wstring direction) : _direction(std::move(direction)) {}

AudioLogSlot::~AudioLogSlot() { Stop(); }

bool AudioLogSlot::Start(bool on, const AudioLogSlotSetup& setup) {
  std::lock_guard lock(_mutex);
  if (!_logger && on) {
    std::unique_ptr<media::IAudioLogger> logger = media::CreateAudioLogger(setup.worker);
    if (logger) {
      {
        fs::ScopedFSUser user;
        // An existing folder fails, and so may a missing parent; the logger makes its own folder
        // and reports what it cannot write by leaving the files out.
        (void)fs::GetFS().CreateDirectory(setup.folder);
      }
      media::AudioLoggerSettings settings;
      settings.Format = media::AudioFormat(setup.codec, setup.sampleRate, std::min(setup.channels, 2u));
      settings.ParentFolder = setup.folder + L"/" + _direction;
      settings.PeriodMinutes = 1;
      settings.BlockMs = 0;
      settings.KeepDays = 1;
      settings.LocalTime = true;
      if (logger->Init(settings).MarkHandled().IsOk()) _logger = std::move(logger);
    }
  }
  if (_logger && !_logger->IsStarted()) (void)_logger->Start().MarkHandled();
  return _logger && _logger->IsStarted();
}

void AudioLogSlot::Stop() {
  std::unique_ptr<media::IAudioLogger> logger;
  {
    std::lock_guard lock(_mutex);
    logger = std::move(_logger);
  }
  // Out of the device thread's reach now; finishing the file may take a while.
  if (logger) (void)logger->Stop(true).MarkHandled();
}

void AudioLogSlot::Log(const media::AudioBufferPtr& buffer) {
  std::lock_guard lock(_mutex);
  if (_logger && _logger->IsStarted()) (void)_logger->Log(buffer).MarkHandled();
}

}  // namespace Media
