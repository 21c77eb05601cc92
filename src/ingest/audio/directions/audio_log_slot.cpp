#include "ingest/audio/directions/audio_log_slot.h"

#include <algorithm>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/format.h"
#include "foundation/time/clock.h"

namespace Media {
namespace {

// How long the slot's own destruction waits for a logger's file work.
constexpr uint64_t kDestroyWaitMs = 5000;

}  // namespace

AudioLogSlot::AudioLogSlot(std::wstring direction) : _direction(std::move(direction)) {}

AudioLogSlot::~AudioLogSlot() { Stop(foundation::CurrentClock().DeadlineAfterMs(kDestroyWaitMs)); }

bool AudioLogSlot::Start(bool on, const AudioLogSlotSetup& setup) {
  bool present = false;
  {
    std::lock_guard lock(_mutex);
    present = _logger != nullptr;
  }
  // Only this (the brain) thread makes and drops the logger: the new one is built and started
  // outside the lock, which the device thread takes for every buffer, and then published.
  if (!present && on) {
    std::unique_ptr<media::AudioLogger> logger = MakeLogger(setup);
    if (logger) (void)logger->Start().MarkHandled();
    std::lock_guard lock(_mutex);
    _logger = std::move(logger);
  }
  std::lock_guard lock(_mutex);
  // A logger left stopped starts again; starting only posts its folder task.
  if (_logger && !_logger->IsStarted()) (void)_logger->Start().MarkHandled();
  return _logger && _logger->IsStarted();
}

std::unique_ptr<media::AudioLogger> AudioLogSlot::MakeLogger(const AudioLogSlotSetup& setup) const {
  std::unique_ptr<media::AudioLogger> logger = media::CreateAudioLogger(setup.worker);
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

bool AudioLogSlot::Stop(uint64_t deadline) {
  std::unique_ptr<media::AudioLogger> logger;
  {
    std::lock_guard lock(_mutex);
    logger = std::move(_logger);
  }
  if (!logger) return true;
  // Out of the device thread's reach now; finishing the file may take a while, but a disk that
  // does not return (a dead network share) must not hold the stop: the writer's queued work
  // keeps what it uses, so the logger may go while its writer is still stuck.
  (void)logger->Stop(false).MarkHandled();
  if (logger->WaitForWriter(deadline)) return true;
  LogWrite(GetEnvironmentDebugLog(), 0,
           FormatWString(L"Audio log %ls: the file writer has not returned; left with %llu blocks (%llu bytes) not "
                         L"written",
                         logger->GetSettings().ParentFolder.c_str(),
                         static_cast<unsigned long long>(logger->GetUnwrittenBlocks()),
                         static_cast<unsigned long long>(logger->GetUnwrittenBytes())));
  return false;
}

void AudioLogSlot::Log(const media::AudioBufferPtr& buffer) {
  std::lock_guard lock(_mutex);
  if (_logger && _logger->IsStarted()) (void)_logger->Log(buffer).MarkHandled();
}

}  // namespace Media
