/*
 * Gates and prepares G.726 coding: CheckG726Format narrows a general audio format down to usable
 * G.726 parameters, and SetUpG726Coder then builds the buffer and coder state from them. The
 * second does not repeat the first's checks, so call them in that order.
 */
#include "media/codecs/g726/g726_codec_setup.h"

#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/codec_limits.h"
#include "media/codecs/g726/codec_impl_g7xx.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"

namespace media {
namespace {

constexpr uint32_t kSampleRate = 8000;

}  // namespace

const G726AudioCodecParametersData* CheckG726Format(const AudioFormat& format) {
  if (!format.IsValid() || format.GetCodecType() != AudioCodecType::G726 || format.GetSampleFreq() != kSampleRate ||
      format.GetNumChans() != 1) {
    return nullptr;
  }
  const G726AudioCodecParameters* parameters =
      format.GetCodecParameters() != nullptr ? format.GetCodecParameters()->AsG726() : nullptr;
  if (parameters == nullptr || parameters->Encoding != kG726EncodingLinear) return nullptr;
  const uint32_t frame = parameters->FrameSizeSamples;
  // Zero needs its own test because IsFrameSizeValid accepts it.
  if (frame == 0 || frame > kSampleRate * kMaxCodecFrameMs / 1000 || !parameters->IsFrameSizeValid(frame)) {
    return nullptr;
  }
  return parameters;
}

bool SetUpG726Coder(const G726AudioCodecParametersData& parameters, g726::CodecImplG7XX& coder,
                    AudioBufferPtr& conversion) {
  // The old buffer is replaced even when setup then fails; without a new buffer the coder is left
  // untouched.
  conversion = AudioBufferPtr(AudioFormat(AudioCodecType::PCM16Fixed, kSampleRate, 1), parameters.FrameSizeSamples);
  return conversion && coder.Setup(parameters);
}

}  // namespace media
