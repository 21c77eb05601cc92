#pragma once
// Carries one signal of a processor between the caller's rate and the rate the module works it
// in (ModuleFormat): the far end from the caller's buffers into its queue before the frames, the
// output from the frames into its queue before the caller. Where the two rates are one, the
// samples go straight into the queue; otherwise a RationalResampler at the exact ratio of the
// rates passes every sample on as it comes, a 32-frame filter delay at the lower rate apart, so
// that the queue neither runs dry nor overflows while the rates hold. Made when the formats are
// set (allocates); passing allocates nothing.

#include <cstdint>

#include "ingest/audio/processing/frames/signal_queue.h"
#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/dsp/resample/rational_resampler.h"

namespace Media::AudioProcessing {

class RateBridge {
 public:
  // Passes straight on.
  RateBridge() = default;
  // From a signal of `from` to one of `to`'s rate, with `from`'s channels (allocates when the
  // rates differ).
  RateBridge(const media::AudioFormat& from, const media::AudioFormat& to);

  // Puts the silence in front of a fresh `queue` that keeps it from running dry: the caller's
  // pieces, cut where the capture's frames end and rounded to whole frames of the source, can
  // fall up to two source frames short of the time they span.
  void Start(SignalQueue& queue);
  // Appends `count` frames of `source` from `start`, at the queue's rate, to `queue`.
  void Pass(const media::AudioBuffer& source, uint64_t start, uint64_t count, SignalQueue& queue);

 private:
  dsp::RationalResampler _resampler;
  bool _resamples = false;
  uint64_t _lead = 0;  // frames of silence Start puts in, at the queue's rate
  // Interleaved float frames: a piece of the source, and what the resampler makes of it.
  media::AudioBufferPtr _in;
  media::AudioBufferPtr _out;
};

}  // namespace Media::AudioProcessing
