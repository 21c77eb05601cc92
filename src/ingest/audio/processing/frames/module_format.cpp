/*
 * Tests in whole numbers whether a signal's share of a capture frame is one module frame, and
 * picks the working format from the answer.
 */
#include "ingest/audio/processing/frames/module_format.h"

#include <cstdint>

#include "ingest/audio/processing/frames/audio_processor_buffer_set.h"
#include "media/dsp/resample/rational_resampler.h"

namespace Media::AudioProcessing {

bool FitsModuleFrames(const media::AudioFormat& format, const media::AudioFormat& capture) {
  const uint64_t rate = format.GetSampleFreq();
  const uint64_t captureRate = capture.GetSampleFreq();
  if (rate == captureRate || captureRate == 0) return true;
  // The signal's frames per capture frame, rate x capture frame / capture rate, against the
  // module's rate / 100, cross-multiplied to stay exact.
  const uint64_t captureFrame = captureRate * AudioProcessorBufferSet::kFrameMs / 1000;
  // Beside 48000, a rate of 44100 gives 21168000 on both sides and fits; 22050 gives 10584000
  // against 10560000, as its frame is cut to 220.
  const uint64_t moduleFrame = rate * AudioProcessorBufferSet::kFrameMs / 1000;
  return rate * captureFrame == moduleFrame * captureRate;
}

media::AudioFormat ModuleFormat(const media::AudioFormat& format, const media::AudioFormat& capture) {
  // A format that is not valid PCM, or a pair of rates the resampler lacks, comes back unchanged.
  if (FitsModuleFrames(format, capture) || !format.IsValid() || !format.IsPcm() ||
      !dsp::RationalResampler::Supports(format.GetSampleFreq(), capture.GetSampleFreq())) {
    return format;
  }
  return media::AudioFormat(format.GetCodecType(), capture.GetSampleFreq(), format.GetNumChans());
}

}  // namespace Media::AudioProcessing
