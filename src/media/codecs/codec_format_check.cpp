/*
 * Screens out invalid, uncompressed and parameterless formats, then lets the check that belongs to
 * the codec type decide, a non-null set-up result counting as yes.
 */
#include "media/codecs/codec_format_check.h"

#include "media/audio_format.h"
#include "media/codecs/compressed_pcm/compressed_pcm_codec_setup.h"
#include "media/codecs/g726/g726_codec_setup.h"
#include "media/codecs/opus/opus_codec_setup.h"

namespace media {

bool IsCompressedFormatRunnable(const AudioFormat& format) {
  if (!format.IsValid() || !IsCompressedAudioCodecType(format.GetCodecType())) return false;
  if (format.GetCodecParameters() == nullptr) return false;
  switch (format.GetCodecType()) {
    case AudioCodecType::OPUS: {
      // The check fills in a default multistream layout: it works on a copy.
      const AudioFormat copy(format);
      return PrepareOpusParameters(copy) != nullptr;
    }
    case AudioCodecType::CompressedPCM:
      return CheckCompressedPcmFormat(format) != nullptr;
    case AudioCodecType::G726:
      return CheckG726Format(format) != nullptr;
    default:
      // The parameters judge the format that carries them; a class that leaves
      // CodecParameters::IsValid as it is accepts any format here.
      return format.GetCodecParameters()->IsValid(format);
  }
}

}  // namespace media
