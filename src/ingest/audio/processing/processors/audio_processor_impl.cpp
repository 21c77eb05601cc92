#include "ingest/audio/processing/processors/audio_processor_impl.h"

#include <algorithm>

#include "ingest/audio/processing/frames/module_format.h"

namespace Media::AudioProcessing {

namespace {

// Where the capture's frames [start, start + count) of a caller buffer of `captureFrames` lie in
// a caller buffer of `frames` frames that spans the same time: both ends scaled alike (rounded
// down), so that the pieces of a buffer join without gap or overlap.
struct Range {
  uint64_t start = 0;
  uint64_t count = 0;
};
Range Scaled(uint64_t start, uint64_t count, uint64_t captureFrames, uint64_t frames) {
  if (frames == captureFrames || captureFrames == 0) return {start, count};
  const uint64_t from = start * frames / captureFrames;
  const uint64_t to = std::min(frames, (start + count) * frames / captureFrames);
  return {from, to > from ? to - from : 0};
}

}  // namespace

AudioProcessorImpl::AudioProcessorImpl(const AudioProcessorSettings& settings) : _settings(settings) {
  RestartFrame();
}

void AudioProcessorImpl::RestartFrame() {
  _filled = 0;
  const media::AudioFormat farEnd = ModuleFormat(_settings.renderFormat, _settings.captureFormat);
  const media::AudioFormat output = ModuleFormat(_settings.outputFormat, _settings.captureFormat);
  if (!_farEnd.IsFor(farEnd)) _farEnd = SignalQueue(farEnd);
  if (!_output.IsFor(_settings.outputFormat)) _output = SignalQueue(_settings.outputFormat);
  _farEnd.Clear();
  _output.Clear();
  _farEndBridge = RateBridge(_settings.renderFormat, farEnd);
  _outputBridge = RateBridge(output, _settings.outputFormat);
  _farEndBridge.Start(_farEnd);
  _outputBridge.Start(_output);
}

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
  if (_filled == 0) {
    BeginFrame(buffer);
    // The output the set holds goes out while it fills.
    const AudioProcessorBufferSet::Signal& held = FillSet().Output();
    if (held.buffer) _outputBridge.Pass(*held.buffer, 0, AudioProcessorBufferSet::FrameSamples(held), _output);
  }
  // Only what the frame has room for is taken, in and out: a longer request is the caller's to
  // repeat with the rest. The capture is read before the output is written: they may be one.
  const uint64_t start = buffer - frames;
  const uint64_t taken = std::min(frames, length - _filled);
  AudioProcessorBufferSet& set = FillSet();
  set.FillCapture(capture, start, _filled, taken);
  const Range far = Scaled(start, taken, buffer, render.GetNumFrames());
  _farEndBridge.Pass(render, far.start, far.count, _farEnd);
  const Range out = Scaled(start, taken, buffer, output.GetNumFrames());
  _output.Pop(output, out.start, out.count);
  _filled += taken;
  if (_filled == length) {
    _filled = 0;
    _farEnd.PopFrame(set.Render());
    ProcessFrame();
  }
  return taken;
}

}  // namespace Media::AudioProcessing
