#pragma once
// What cleans one 10 ms frame: the capture planes with the render planes as echo reference into
// the output planes, the capture in the settings' format, the render and the output in the format
// the module works them in (ModuleFormat). Configure runs on the owner's thread, Process on
// whichever thread processes frames; the two never overlap (the engine locks).

#include <cstdint>

#include "foundation/errors/err_info.h"
#include "ingest/audio/processing/audio_processor_settings.h"

class IntervalStatistic;

namespace Media::AudioProcessing {

class IAudioProcessorEngine {
 public:
  virtual ~IAudioProcessorEngine() = default;

  // Applies the formats, switches and stream delay; the module's error text when it refuses.
  virtual ErrInfo Configure(const AudioProcessorSettings& settings) = 0;
  // One frame: 10 ms of every plane, each in its format as above.
  virtual void Process(const float* const* capture, const float* const* render, float* const* output) = 0;
  // The processing time per frame, counted while the log stream "AudioProcessor" is on.
  virtual IntervalStatistic* GetStatistic() = 0;
};

}  // namespace Media::AudioProcessing
