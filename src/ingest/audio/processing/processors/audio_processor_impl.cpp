#include "ingest/audio/processing/processors/audio_processor_impl.h"

#include <algorithm>

namespace Media::AudioProcessing {

AudioProcessorImpl::AudioProcessorImpl(const AudioProcessorSettings& settings) : _settings(settings) {}

std::unique_ptr<AudioProcessorBufferSet> AudioProcessorImpl::MakeSet() const {
  return std::make_unique<AudioProcessorBufferSet>(_settings.captureFormat, _settings.renderFormat,
                                                   _settings.outputFormat, _settings.frameLengthMs);
}

bool AudioProcessorImpl::NeedsNewSet(const std::unique_ptr<AudioProcessorBufferSet>& set) const {
  return !set || !set->IsFor(_settings.captureFormat, _settings.renderFormat, _settings.outputFormat);
}

int32_t AudioProcessorImpl::Process(const media::AudioBuffer& capture, const media::AudioBuffer& render,
                                    media::AudioBuffer& output, int32_t ms) {
  if (ms <= 0) return 0;
  constexpr int32_t kFrameMs = AudioProcessorBufferSet::kFrameMs;
  // Only what the frame has room for is taken, in and out: a longer request is the caller's to
  // repeat with the rest.
  const int32_t taken = std::min(ms, kFrameMs - _filledMs);
  FillSet().Exchange(capture, render, output, ms, _filledMs, taken);
  _filledMs += taken;
  if (_filledMs == kFrameMs) {
    _filledMs = 0;
    ProcessFrame();
  }
  return taken;
}

}  // namespace Media::AudioProcessing
