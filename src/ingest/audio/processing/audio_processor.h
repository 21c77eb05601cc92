#pragma once
// An audio processor as the RTP audio client drives it: it cuts the client's buffers, of any
// length, into 10 ms frames of its own, cleans the near-end (capture) signal with the far-end
// (render) signal as echo reference, and hands the result out with a latency: one frame for the
// synchronous processor; for the asynchronous one, one frame plus the buffers' length rounded up
// to whole frames (two frames for buffers of up to 10 ms), so that the worker has a whole
// buffer's time for every frame. Everything is counted in frames (samples per
// channel) at the capture rate: a buffer need not be a whole number of milliseconds. Process
// runs on the capture thread; Configure and Stop on the owner's thread while no Process runs.

#include <cstdint>

#include "foundation/errors/err_info.h"
#include "ingest/audio/processing/audio_processor_settings.h"

class IntervalStatistic;

namespace media {
class AudioBuffer;
}

namespace Media::AudioProcessing {

class IAudioProcessor {
 public:
  virtual ~IAudioProcessor() = default;

  // Takes the caller's part of the settings (AssignCallerPart) and configures the engine; its
  // error (the module's text) when it refuses them. Audio keeps flowing either way.
  virtual ErrInfo Configure(const AudioProcessorSettings& settings) = 0;
  // Waits until no frame of this processor is still being processed.
  virtual void Stop() = 0;
  // Processes the frame that has just been filled.
  virtual void ProcessFrame() = 0;
  // The buffers hold `frames` frames still to be processed, at their end: takes as many of them
  // as the current frame has room for, writes as much output to the same place of `output`
  // (which may be `capture`), and returns the frames taken (0: nothing, the caller stops). A
  // caller processes a whole buffer by calling again with what is left.
  virtual uint64_t Process(const media::AudioBuffer& capture, const media::AudioBuffer& render,
                           media::AudioBuffer& output, uint64_t frames) = 0;
  // The engine's processing-time statistic; null without an engine.
  virtual IntervalStatistic* GetStatistic() = 0;
};

}  // namespace Media::AudioProcessing
