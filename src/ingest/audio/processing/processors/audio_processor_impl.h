#pragma once
// What the synchronous and the asynchronous processor share: their settings and the frame
// accumulation that cuts the caller's buffers, counted in frames at the capture rate, into 10 ms
// frames through the current fill set. The far end reaches the frames, and the output the
// caller, through a queue each, so that a signal at another rate than the capture passes whole
// and in order; a signal whose rate does not fit the module's frames (ModuleFormat) is worked at
// the capture rate and resampled on its way to its queue (RateBridge).

#include <cstdint>
#include <memory>

#include "ingest/audio/processing/audio_processor.h"
#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"
#include "ingest/audio/processing/frames/rate_bridge.h"
#include "ingest/audio/processing/frames/signal_queue.h"

namespace Media::AudioProcessing {

class AudioProcessorImpl : public IAudioProcessor {
 public:
  uint64_t Process(const media::AudioBuffer& capture, const media::AudioBuffer& render, media::AudioBuffer& output,
                   uint64_t frames) final;

 protected:
  explicit AudioProcessorImpl(const AudioProcessorSettings& settings);

  // A frame is about to fill from a caller buffer of `bufferFrames` frames (capture thread).
  virtual void BeginFrame(uint64_t /*bufferFrames*/) {}
  // The set the next frames go into and the output comes from (capture thread).
  virtual AudioProcessorBufferSet& FillSet() = 0;

  // A set for the settings' formats (allocates).
  std::unique_ptr<AudioProcessorBufferSet> MakeSet() const;
  // Whether `set` is missing or was made for other formats than the settings'.
  bool NeedsNewSet(const std::unique_ptr<AudioProcessorBufferSet>& set) const;
  // Drops the part of a frame filled so far and what the queues and the resamplers hold (the
  // sets are being replaced); queues and resamplers for the settings' formats (allocates).
  void RestartFrame();
  // Frames in one processed frame (10 ms) at the capture rate.
  uint64_t FrameLength() const;

  AudioProcessorSettings _settings;

 private:
  uint64_t _filled = 0;  // frames of the current frame filled so far
  SignalQueue _farEnd;    // the caller's far end on its way to the frames, in the module's format
  SignalQueue _output;    // the frames' output on its way to the caller, in the caller's format
  RateBridge _farEndBridge;  // from the caller's far end into _farEnd
  RateBridge _outputBridge;  // from the frames' output into _output
};

}  // namespace Media::AudioProcessing
