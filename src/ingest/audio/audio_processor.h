#pragma once
// An audio processor as the RTP audio client drives it: it cuts the client's buffers into frames
// of its own, cleans the near-end (capture) signal with the far-end (render) signal as echo
// reference, and hands the result out with the delay of its frames.

#include <cstdint>

#include "foundation/errors/err_info.h"
#include "ingest/audio/audio_processor_settings.h"

class IntervalStatistic;

namespace media {
class AudioBuffer;
}

namespace Media::AudioProcessing {

class IAudioProcessor {
 public:
  virtual ~IAudioProcessor() = default;

  virtual ErrInfo Configure(const AudioProcessorSettings& settings) = 0;
  // Waits until no frame of this processor is still being processed.
  virtual void Stop() = 0;
  // Processes the frame that has just been filled.
  virtual void ProcessFrame() = 0;
  // Takes up to `ms` milliseconds from the planes of each signal and writes as much output;
  // returns the milliseconds taken (0 = nothing, the caller stops).
  virtual int32_t Process(const float* const* capture, const float* const* render, float* const* output,
                          int32_t ms) = 0;
  // The same over interleaved buffers; `output` may be `capture` itself.
  virtual int32_t Process(const media::AudioBuffer& capture, const media::AudioBuffer& render,
                          media::AudioBuffer& output, int32_t ms) = 0;
  // The engine's processing-time statistic; null without an engine.
  virtual IntervalStatistic* GetStatistic() = 0;
};

}  // namespace Media::AudioProcessing
