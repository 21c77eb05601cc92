/*
 * Feeds a signal into a queue, either as it is or resampled in pieces of 10 ms. The constructor
 * settles which, and sizes the two buffers. Start belongs before the first Pass, so that its
 * silence lies ahead of the samples. Both write the same output buffer and must not overlap.
 */
#include "ingest/audio/processing/frames/rate_bridge.h"

#include <algorithm>
#include <memory>

#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"

namespace Media::AudioProcessing {

namespace {

// Interleaved float planes of `frames` frames at `rate` (allocates).
media::AudioBufferPtr Interleaved(uint32_t rate, uint32_t channels, uint64_t frames) {
  return media::AudioBufferPtr(std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, rate, channels),
                               frames);
}

}  // namespace

RateBridge::RateBridge(const media::AudioFormat& from, const media::AudioFormat& to) {
  if (from.GetSampleFreq() == to.GetSampleFreq()) return;
  const uint32_t channels = from.GetNumChans();
  if (!_resampler.Init(from.GetSampleFreq(), to.GetSampleFreq(), channels)) return;
  // A piece of one processed frame at the source's rate: longer sources go in several.
  const uint64_t piece = uint64_t{from.GetSampleFreq()} * AudioProcessorBufferSet::kFrameMs / 1000;
  _in = Interleaved(from.GetSampleFreq(), channels, piece);
  _out = Interleaved(to.GetSampleFreq(), channels, _resampler.MaxOutputFrames(piece));
  _resamples = _in && _out && piece > 0;
  // Twice the rate ratio, rounded up, plus one: from 22050 to 48000 that is 5 + 1 = 6 frames.
  _lead = std::min<uint64_t>((2 * uint64_t{to.GetSampleFreq()} + from.GetSampleFreq() - 1) / from.GetSampleFreq() + 1,
                             _resamples ? _out->GetNumFrames() : 0);
}

void RateBridge::Start(SignalQueue& queue) {
  // Without resampling the lead is 0 and _out may not exist, so it is not touched.
  if (_lead == 0) return;
  float* out = reinterpret_cast<float*>(_out->GetData());
  std::fill_n(out, _out->GetDataSize() / sizeof(float), 0.0f);
  queue.Push(*_out, 0, _lead);
}

void RateBridge::Pass(const media::AudioBuffer& source, uint64_t start, uint64_t count, SignalQueue& queue) {
  if (!_resamples) {
    queue.Push(source, start, count);
    return;
  }
  const auto* in = reinterpret_cast<const float*>(_in->GetData());
  auto* out = reinterpret_cast<float*>(_out->GetData());
  // The inner minimum keeps a start beyond the end from wrapping: 400 frames with start 500 leave
  // 0.
  count = std::min(count, source.GetNumFrames() - std::min(start, source.GetNumFrames()));
  while (count > 0) {
    // CopyFrames reads a count of 0 as "all that follow": the count here is never 0.
    const uint64_t taken = _in->CopyFrames(source, 0, start, std::min(count, _in->GetNumFrames()));
    if (taken == 0) return;
    // Each piece is queued before the next overwrites _out. At 22050 Hz, 500 frames go as 220, 220
    // and 60.
    queue.Push(*_out, 0, _resampler.Process(in, taken, out));
    start += taken;
    count -= taken;
  }
}

}  // namespace Media::AudioProcessing
