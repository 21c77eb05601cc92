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

uint64_t AudioProcessorImpl::FrameLength() const {
  return uint64_t{_settings.captureFormat.GetSampleFreq()} * AudioProcessorBufferSet::kFrameMs / 1000;
}

uint64_t AudioProcessorImpl::Process(const media::AudioBuffer& capture, const media::AudioBuffer& render,
                                     media::AudioBuffer& output, uint64_t frames) {
  const uint64_t buffer = capture.GetNumFrames();
  const uint64_t length = FrameLength();
  // Never more than the buffer holds.
  frames = std::min(frames, buffer);
  if (frames == 0 || length == 0) return 0;
  if (_filled == 0) BeginFrame(buffer);
  // Only what the frame has room for is taken, in and out: a longer request is the caller's to
  // repeat with the rest.
  const uint64_t taken = std::min(frames, length - _filled);
  FillSet().Exchange(capture, render, output, {buffer - frames, _filled, taken});
  _filled += taken;
  if (_filled == length) {
    _filled = 0;
    ProcessFrame();
  }
  return taken;
}

}  // namespace Media::AudioProcessing
