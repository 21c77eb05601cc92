#pragma once
// What the synchronous and the asynchronous processor share: their settings and the frame
// accumulation that cuts the caller's buffers into 10 ms frames through the current fill set.

#include <cstdint>
#include <memory>

#include "ingest/audio/processing/audio_processor.h"
#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"

namespace Media::AudioProcessing {

class AudioProcessorImpl : public IAudioProcessor {
 public:
  int32_t Process(const media::AudioBuffer& capture, const media::AudioBuffer& render, media::AudioBuffer& output,
                  int32_t ms) final;

 protected:
  explicit AudioProcessorImpl(const AudioProcessorSettings& settings);

  // The set the next milliseconds go into and the output comes from (capture thread).
  virtual AudioProcessorBufferSet& FillSet() = 0;

  // A set for the settings' formats (allocates).
  std::unique_ptr<AudioProcessorBufferSet> MakeSet() const;
  // Whether `set` is missing or was made for other formats than the settings'.
  bool NeedsNewSet(const std::unique_ptr<AudioProcessorBufferSet>& set) const;
  // Drops the part of a frame filled so far (its sets are being replaced).
  void RestartFrame() { _filledMs = 0; }

  AudioProcessorSettings _settings;

 private:
  int32_t _filledMs = 0;
};

}  // namespace Media::AudioProcessing
