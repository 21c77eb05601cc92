/*
 * Allocates three signals in the constructor and afterwards only moves samples through them.
 * Signal::Make turns a format into zeroed float planes, or into none when the format or the
 * allocation is no good, and the other methods treat that emptiness as nothing to do. FillCapture
 * gathers the caller's samples in the capture planes, from where the copy-through calls can take
 * them to the output. These steps work on 10 ms, even when the buffers are longer.
 */
#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"

#include <algorithm>
#include <memory>

#include "ingest/audio/processing/frames/copy_through.h"
#include "ingest/audio/processing/frames/module_format.h"

namespace Media::AudioProcessing {

namespace {

using Signal = AudioProcessorBufferSet::Signal;

// Frames in `ms` milliseconds at `rate`, rounded down.
uint64_t FramesOf(int32_t ms, uint32_t rate) { return ms <= 0 ? 0 : uint64_t(ms) * rate / 1000; }

}  // namespace

// The format is kept even when no planes are made, so IsFor still recognises the set. Stereo at 48
// kHz for 10 ms gives 480 frames, with planes at 0 and 480.
Signal Signal::Make(const media::AudioFormat& format, int32_t ms) {
  Signal signal;
  signal.format = format;
  const uint32_t channels = format.GetNumChans();
  if (!format.IsValid() || !format.IsPcm() || channels == 0) return signal;
  const uint64_t frames = FramesOf(std::max(ms, AudioProcessorBufferSet::kFrameMs), format.GetSampleFreq());
  const auto planar =
      std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32FloatP, format.GetSampleFreq(), channels);
  signal.buffer = media::AudioBufferPtr(planar, frames);
  // A shorter buffer is dropped, because the fill and the plane offsets below count on the full
  // length.
  if (!signal.buffer || signal.buffer->GetNumFrames() != frames) {
    signal.buffer = media::AudioBufferPtr();
    return signal;
  }
  float* data = reinterpret_cast<float*>(signal.buffer->GetData());
  std::fill_n(data, frames * channels, 0.0f);
  for (uint32_t c = 0; c < channels; ++c) signal.planes.push_back(data + c * frames);
  return signal;
}

// The render and output signals may get another rate than the caller's, so IsFor compares the
// caller's formats kept here.
AudioProcessorBufferSet::AudioProcessorBufferSet(const media::AudioFormat& capture, const media::AudioFormat& render,
                                                 const media::AudioFormat& output, int32_t frameMs)
    : _callerRender(render),
      _callerOutput(output),
      _capture(Signal::Make(capture, frameMs)),
      _render(Signal::Make(ModuleFormat(render, capture), frameMs)),
      _output(Signal::Make(ModuleFormat(output, capture), frameMs)) {}

bool AudioProcessorBufferSet::IsFor(const media::AudioFormat& capture, const media::AudioFormat& render,
                                    const media::AudioFormat& output) const {
  return _capture.format == capture && _callerRender == render && _callerOutput == output;
}

// Rounds down: 22050 Hz gives 220, not 220.5.
uint64_t AudioProcessorBufferSet::FrameSamples(const Signal& signal) { return FramesOf(kFrameMs, signal.Rate()); }

void AudioProcessorBufferSet::FillCapture(const media::AudioBuffer& capture, uint64_t callerStart,
                                          uint64_t frameStart, uint64_t count) {
  // These checks also keep the unsigned subtractions below from wrapping. With 480 samples per
  // frame, a frameStart of 400 leaves room for 80, whatever count asks.
  if (!_capture.buffer || frameStart >= FrameSamples(_capture) || callerStart >= capture.GetNumFrames()) return;
  count = std::min({count, FrameSamples(_capture) - frameStart, capture.GetNumFrames() - callerStart});
  // CopyFrames reads a count of 0 as "all that follow": the count here is never 0.
  _capture.buffer->CopyFrames(capture, frameStart, callerStart, count);
}

void AudioProcessorBufferSet::CopyThrough() { CopyThroughFrom(*this); }

void AudioProcessorBufferSet::CopyThroughFrom(const AudioProcessorBufferSet& other) {
  const Signal& capture = other._capture;
  CopyThroughPlanes(capture.planes.data(), capture.Channels(), _output.planes.data(), _output.Channels(),
                    std::min(FrameSamples(capture), FrameSamples(_output)));
}

void AudioProcessorBufferSet::SilenceOutput() {
  for (float* plane : _output.planes) std::fill_n(plane, FrameSamples(_output), 0.0f);
}

}  // namespace Media::AudioProcessing
