#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"

#include <algorithm>
#include <memory>

#include "ingest/audio/processing/frames/copy_through.h"

namespace Media::AudioProcessing {

namespace {

using Signal = AudioProcessorBufferSet::Signal;

// Frames in `ms` milliseconds at `rate`, rounded down.
uint64_t FramesOf(int32_t ms, uint32_t rate) { return ms <= 0 ? 0 : uint64_t(ms) * rate / 1000; }

// `position` of `total` frames, scaled to a length of `length` frames (rounded down).
uint64_t Scaled(uint64_t position, uint64_t length, uint64_t total) {
  return total == 0 || length == total ? position : position * length / total;
}

Signal MakeSignal(const media::AudioFormat& format, int32_t frameMs) {
  Signal signal;
  signal.format = format;
  const uint32_t channels = format.GetNumChans();
  if (!format.IsValid() || !format.IsPcm() || channels == 0) return signal;
  const uint64_t frames = FramesOf(std::max(frameMs, AudioProcessorBufferSet::kFrameMs), format.GetSampleFreq());
  const auto planar =
      std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32FloatP, format.GetSampleFreq(), channels);
  signal.buffer = media::AudioBufferPtr(planar, frames);
  if (!signal.buffer || signal.buffer->GetNumFrames() != frames) {
    signal.buffer = media::AudioBufferPtr();
    return signal;
  }
  float* data = reinterpret_cast<float*>(signal.buffer->GetData());
  std::fill_n(data, frames * channels, 0.0f);
  for (uint32_t c = 0; c < channels; ++c) signal.planes.push_back(data + c * frames);
  return signal;
}

// Moves one piece of a caller buffer into a signal of the set, and, with `out`, the signal's
// own samples there back out to `out` at the same place first. `captureFrame` and
// `captureCaller` are the frame's and the caller buffer's lengths at the capture rate, in which
// `piece` counts.
void ExchangePiece(Signal& signal, const media::AudioBuffer* in, media::AudioBuffer* out,
                   const AudioProcessorBufferSet::Piece& piece, uint64_t captureFrame, uint64_t captureCaller) {
  if (!signal.buffer) return;
  const media::AudioBuffer& caller = in != nullptr ? *in : *out;
  const uint64_t frame = AudioProcessorBufferSet::FrameSamples(signal);
  const uint64_t ownStart = Scaled(piece.frameStart, frame, captureFrame);
  const uint64_t ownEnd = std::min(frame, Scaled(piece.frameStart + piece.count, frame, captureFrame));
  const uint64_t theirStart = Scaled(piece.callerStart, caller.GetNumFrames(), captureCaller);
  const uint64_t theirEnd =
      std::min(caller.GetNumFrames(), Scaled(piece.callerStart + piece.count, caller.GetNumFrames(), captureCaller));
  if (ownEnd <= ownStart || theirEnd <= theirStart) return;
  // CopyFrames reads a count of 0 as "all that follow": the count here is never 0.
  const uint64_t count = std::min(ownEnd - ownStart, theirEnd - theirStart);
  if (out != nullptr) out->CopyFrames(*signal.buffer, theirStart, ownStart, count);
  if (in != nullptr) signal.buffer->CopyFrames(*in, ownStart, theirStart, count);
}

}  // namespace

AudioProcessorBufferSet::AudioProcessorBufferSet(const media::AudioFormat& capture, const media::AudioFormat& render,
                                                 const media::AudioFormat& output, int32_t frameMs)
    : _capture(MakeSignal(capture, frameMs)), _render(MakeSignal(render, frameMs)), _output(MakeSignal(output, frameMs)) {}

bool AudioProcessorBufferSet::IsFor(const media::AudioFormat& capture, const media::AudioFormat& render,
                                    const media::AudioFormat& output) const {
  return _capture.format == capture && _render.format == render && _output.format == output;
}

uint64_t AudioProcessorBufferSet::FrameSamples(const Signal& signal) { return FramesOf(kFrameMs, signal.Rate()); }

void AudioProcessorBufferSet::Exchange(const media::AudioBuffer& capture, const media::AudioBuffer& render,
                                       media::AudioBuffer& output, const Piece& piece) {
  const uint64_t frame = FrameSamples(_capture);
  const uint64_t caller = capture.GetNumFrames();
  ExchangePiece(_capture, &capture, nullptr, piece, frame, caller);
  ExchangePiece(_render, &render, nullptr, piece, frame, caller);
  ExchangePiece(_output, nullptr, &output, piece, frame, caller);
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
