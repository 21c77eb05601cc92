/*
 * Gives the encoder and decoder one shared gate for formats and one frame-size formula.
 */
#include "media/codecs/compressed_pcm/compressed_pcm_codec_setup.h"

#include "media/audio_format.h"
#include "media/codecs/codec_limits.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"

namespace media {

// The result points into the parameters that `format` carries, so it must not outlive them.
const CompressedPcmAudioCodecParameters* CheckCompressedPcmFormat(const AudioFormat& format) {
  if (!format.IsValid() || format.GetCodecType() != AudioCodecType::CompressedPCM) return nullptr;
  const CompressedPcmAudioCodecParameters* parameters =
      format.GetCodecParameters() != nullptr ? format.GetCodecParameters()->AsCompressedPcm() : nullptr;
  if (parameters == nullptr || !parameters->IsValid(format)) return nullptr;
  // A length of 0 would give frames without samples.
  if (parameters->FrameLengthMs == 0 || parameters->FrameLengthMs > kMaxCodecFrameMs) return nullptr;
  if (parameters->MaxEncodedLength > kMaxEncodedLengthLimit) return nullptr;
  return parameters;
}

uint64_t GetCompressedPcmFrameSamples(const CompressedPcmAudioCodecParameters& parameters,
                                      uint32_t sampleRate) noexcept {
  // Widened before multiplying so the product cannot overflow 32 bits; 48000 Hz and 20 ms give
  // 960.
  return uint64_t{sampleRate} * parameters.FrameLengthMs / 1000;
}

}  // namespace media
