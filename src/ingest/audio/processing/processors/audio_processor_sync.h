#pragma once
// The processor that cleans each frame in the caller's thread as soon as it is full: one set,
// whose output the caller receives while the next frame fills (one frame late).

#include <memory>

#include "ingest/audio/processing/engine/audio_processor_engine.h"
#include "ingest/audio/processing/processors/audio_processor_impl.h"

namespace Media::AudioProcessing {

class AudioProcessorSync final : public AudioProcessorImpl {
 public:
  // Makes the set around `engine` (null: frames are copied through).
  AudioProcessorSync(const AudioProcessorSettings& settings, std::unique_ptr<IAudioProcessorEngine> engine);

  ErrInfo Configure(const AudioProcessorSettings& settings) override;
  void Stop() override {}
  // With an engine: the engine cleans the frame; without: it is copied through.
  void ProcessFrame() override;
  IntervalStatistic* GetStatistic() override;

 private:
  AudioProcessorBufferSet& FillSet() override { return *_set; }

  std::unique_ptr<AudioProcessorBufferSet> _set;
  std::unique_ptr<IAudioProcessorEngine> _engine;
};

}  // namespace Media::AudioProcessing
