/*
 * Runs each full frame through the engine on the calling thread, or copies it through when there
 * is no engine, using a single buffer set for filling and for output.
 */
#include "ingest/audio/processing/processors/audio_processor_sync.h"

namespace Media::AudioProcessing {

AudioProcessorSync::AudioProcessorSync(const AudioProcessorSettings& settings,
                                       std::unique_ptr<IAudioProcessorEngine> engine)
    : AudioProcessorImpl(settings), _set(MakeSet()), _engine(std::move(engine)) {}

ErrInfo AudioProcessorSync::Configure(const AudioProcessorSettings& settings) {
  _settings.AssignCallerPart(settings);
  // Replacing the set destroys the old one with its samples, so filling must begin a new frame.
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
  // Output samples that the engine does not write stay silent.
  _set->SilenceOutput();
  _engine->Process(_set->Capture().planes.data(), _set->Render().planes.data(), _set->Output().planes.data());
}

IntervalStatistic* AudioProcessorSync::GetStatistic() { return _engine ? _engine->GetStatistic() : nullptr; }

}  // namespace Media::AudioProcessing
