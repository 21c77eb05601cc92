#include "ingest/audio/directions/audio_log_slot.h"

#include <algorithm>

#include "foundation/fs/fs_instance.h"

namespace Media {

AudioLogSlot::AudioLogSlot(std::wstring direction) : _direction(std::move(direction)) {}

AudioLogSlot::~AudioLogSlot() { Stop(); }

bool AudioLogSlot::Start(bool on, const AudioLogSlotSetup& setup) {
  bool present = false;
  {
    std::lock_guard lock(_mutex);
    present = _logger != nullptr;
  }
  // Only this (the brain) thread makes and drops the logger: the new one is built and started
  // outside the lock, which the device thread takes for every buffer, and then published.
  if (!present && on) {
    std::unique_ptr<media::IAudioLogger> logger = MakeLogger(setup);
    if (logger) (void)logger->Start().MarkHandled();
    std::lock_guard lock(_mutex);
    _logger = std::move(logger);
  }
  std::lock_guard lock(_mutex);
  // A logger left stopped starts again; starting only posts its folder task.
  if (_logger && !_logger->IsStarted()) (void)_logger->Start().MarkHandled();
  return _logger && _logger->IsStarted();
}

std::unique_ptr<media::IAudioLogger> AudioLogSlot::MakeLogger(const AudioLogSlotSetup& setup) const {
  std::unique_ptr<media::IAudioLogger> logger = media::CreateAudioLogger(setup.worker);
  if (!logger) return nullptr;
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
  if (!logger->Init(settings).MarkHandled().IsOk()) return nullptr;
  return logger;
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
