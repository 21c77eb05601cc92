#include "ingest/audio/processing/processors/audio_processor_sync.h"

#include "ingest/audio/processing/audio_processor_factory.h"

namespace Media::AudioProcessing {

AudioProcessorSync::AudioProcessorSync(const AudioProcessorSettings& settings)
    : AudioProcessorImpl(settings), _set(MakeSet()), _engine(CreateEngine(settings.engineType, settings)) {}

ErrInfo AudioProcessorSync::Configure(const AudioProcessorSettings& settings) {
  _settings.AssignCallerPart(settings);
  if (NeedsNewSet(_set)) {
    _set = MakeSet();
    RestartFrame();
  }
  if (_engine) return _engine->Configure(_settings);
  return ERR_INFO("Media::AudioProcessing::AudioProcessorSync::Configure");
}

void AudioProcessorSync::ProcessFrame() {
  if (!_engine) {
    _set->CopyThrough();
    return;
  }
  _set->SilenceOutput();
  _engine->Process(_set->Capture().planes.data(), _set->Render().planes.data(), _set->Output().planes.data());
}

IntervalStatistic* AudioProcessorSync::GetStatistic() { return _engine ? _engine->GetStatistic() : nullptr; }

}  // namespace Media::AudioProcessing
