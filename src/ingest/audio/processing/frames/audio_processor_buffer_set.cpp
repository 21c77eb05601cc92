#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"

#include <algorithm>
#include <memory>

#include "ingest/audio/processing/frames/copy_through.h"

namespace Media::AudioProcessing {

namespace {

using Signal = AudioProcessorBufferSet::Signal;

// Frames in `ms` milliseconds at `rate`, rounded down.
uint64_t FramesOf(int32_t ms, uint32_t rate) { return ms <= 0 ? 0 : uint64_t(ms) * rate / 1000; }

// Where the first `takenMs` of the last `leftMs` milliseconds of `frames` frames lie.
struct Piece {
  uint64_t start = 0;
  uint64_t count = 0;
};
Piece PieceOf(uint64_t frames, uint32_t rate, int32_t leftMs, int32_t takenMs) {
  const uint64_t left = std::min(frames, FramesOf(leftMs, rate));
  const uint64_t after = std::min(left, FramesOf(leftMs - takenMs, rate));
  return {frames - left, left - after};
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
// own samples there back out to `out` at the same place first.
void ExchangePiece(Signal& signal, const media::AudioBuffer* in, media::AudioBuffer* out, int32_t leftMs,
                   int32_t filledMs, int32_t takenMs) {
  if (!signal.buffer) return;
  const media::AudioBuffer& caller = in != nullptr ? *in : *out;
  const uint32_t rate = signal.Rate();
  const Piece own = PieceOf(AudioProcessorBufferSet::FrameSamples(signal), rate,
                            AudioProcessorBufferSet::kFrameMs - filledMs, takenMs);
  const Piece theirs = PieceOf(caller.GetNumFrames(), caller.GetSampleFreq(), leftMs, takenMs);
  const uint64_t count = std::min(own.count, theirs.count);
  // CopyFrames reads a count of 0 as "all that follow".
  if (count == 0) return;
  if (out != nullptr) out->CopyFrames(*signal.buffer, theirs.start, own.start, count);
  if (in != nullptr) signal.buffer->CopyFrames(*in, own.start, theirs.start, count);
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
                                       media::AudioBuffer& output, int32_t leftMs, int32_t filledMs, int32_t takenMs) {
  ExchangePiece(_capture, &capture, nullptr, leftMs, filledMs, takenMs);
  ExchangePiece(_render, &render, nullptr, leftMs, filledMs, takenMs);
  ExchangePiece(_output, nullptr, &output, leftMs, filledMs, takenMs);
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
