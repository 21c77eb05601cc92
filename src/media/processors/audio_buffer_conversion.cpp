/*
 * Changes the sample type or layout of one buffer by writing its frames into a newly made one,
 * which goes out only when complete. The source is left as it was.
 */
#include "media/processors/audio_buffer_conversion.h"

#include "media/audio_sample_traits.h"

namespace media {

AudioBufferPtr ConvertAudioBuffer(const AudioBuffer& source, const AudioFormatPtr& format) {
  if (!source.IsPcm() || !source.IsValid() || !format || !format->IsPcm() ||
      format->GetNumChans() != source.GetNumChans()) {
    return {};
  }
  const uint64_t frames = source.GetNumFrames();
  AudioBufferPtr converted(format, frames);
  if (!converted) return {};
  const bool sameLayout = GetAudioSampleTraits(format->GetCodecType()).IsPlanar ==
                          GetAudioSampleTraits(source.GetCodecType()).IsPlanar;
  // The whole-buffer conversion takes one layout; a change of layout goes through the range copy.
  uint64_t done = 0;
  if (frames != 0) done = sameLayout ? converted->ConvertFrom(source) : converted->CopyFrames(source, 0, 0, 0);
  // A smaller count means part of the new buffer was never written, so the whole result is
  // dropped. A source of 0 frames skips the copy and passes here as 0 against 0.
  if (done != frames) return {};
  converted->SetTimestamp(source.GetTimestamp());
  return converted;
}

}  // namespace media
