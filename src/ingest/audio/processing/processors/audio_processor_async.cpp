#include "ingest/audio/processing/processors/audio_processor_async.h"

#include <string>

#include "foundation/workers/background_worker.h"
#include "ingest/audio/processing/audio_processor_factory.h"

namespace Media::AudioProcessing {

namespace {

// Made once: counting a skip allocates nothing.
const std::wstring& TimeoutCounter() {
  static const std::wstring name = L"BufferProcessingTimeout";
  return name;
}

}  // namespace

AudioProcessorAsync::AudioProcessorAsync(const AudioProcessorSettings& settings)
    : AudioProcessorImpl(settings), _engine(CreateEngine(settings.engineType, settings)) {
  MakeSets();
}

AudioProcessorAsync::~AudioProcessorAsync() { Stop(); }

void AudioProcessorAsync::MakeSets() {
  for (std::unique_ptr<AudioProcessorBufferSet>& set : _sets) set = MakeSet();
  _fill = _sets[0].get();
  _next = _sets[1].get();
  RestartFrame();
}

AudioProcessorBufferSet* AudioProcessorAsync::Spare() const {
  for (const std::unique_ptr<AudioProcessorBufferSet>& set : _sets) {
    if (set.get() != _fill && set.get() != _next) return set.get();
  }
  return nullptr;
}

ErrInfo AudioProcessorAsync::Configure(const AudioProcessorSettings& settings) {
  {
    std::unique_lock lock(_mutex);
    _idle.wait(lock, [this] { return _atWorker == nullptr; });
    _settings.AssignCallerPart(settings);
    if (NeedsNewSet(_sets[0])) MakeSets();
  }
  if (_engine) return _engine->Configure(_settings);
  return ERR_INFO("Media::AudioProcessing::AudioProcessorAsync::Configure");
}

void AudioProcessorAsync::Stop() {
  if (_settings.backgroundWorker) _settings.backgroundWorker->Wait(this);
  // A job the worker never ran (it was stopped) leaves nothing to wait for.
  std::lock_guard lock(_mutex);
  _atWorker = nullptr;
}

void AudioProcessorAsync::ProcessFrame() {
  AudioProcessorBufferSet* const full = _fill;
  os::BackgroundWorker* const worker = _settings.backgroundWorker.get();
  if (!_engine || worker == nullptr || !worker->IsStarted()) {
    full->CopyThrough();
    _fill = _next;
    _next = full;
    return;
  }

  std::unique_lock lock(_mutex);
  if (_atWorker != nullptr && _settings.skipWhenBusy) {
    const bool nextAtWorker = _atWorker == _next;
    lock.unlock();
    full->CopyThrough();
    if (nextAtWorker) {
      // The frame before will not be done in time: it goes out unprocessed from the spare set,
      // read beside the worker, which only reads a frame's capture too.
      AudioProcessorBufferSet* const spare = Spare();
      spare->CopyThroughFrom(*_next);
      _fill = spare;
    } else {
      _fill = _next;
    }
    _next = full;
    worker->CountEvent(TimeoutCounter());
    return;
  }
  _idle.wait(lock, [this] { return _atWorker == nullptr; });
  _atWorker = full;
  lock.unlock();
  _fill = _next;
  _next = full;
  worker->Post(this, [this, full] { RunJob(full); });
}

void AudioProcessorAsync::RunJob(AudioProcessorBufferSet* set) {
  set->SilenceOutput();
  _engine->Process(set->Capture().planes.data(), set->Render().planes.data(), set->Output().planes.data());
  std::lock_guard lock(_mutex);
  _atWorker = nullptr;
  _idle.notify_all();
}

IntervalStatistic* AudioProcessorAsync::GetStatistic() { return _engine ? _engine->GetStatistic() : nullptr; }

}  // namespace Media::AudioProcessing
