// The factories of the synchronous encoders and decoders, by codec type.
#include "media/codecs/audio_stream_decoder_sync.h"
#include "media/codecs/audio_stream_encoder_sync.h"
#include "media/codecs/audio_sync_mpeg1.h"
#include "media/codecs/compressed_pcm/audio_decoder_sync_compressed_pcm.h"
#include "media/codecs/compressed_pcm/audio_encoder_sync_compressed_pcm.h"
#include "media/codecs/g726/audio_decoder_sync_g726.h"
#include "media/codecs/g726/audio_encoder_sync_g726.h"
#include "media/codecs/opus/audio_decoder_sync_opus.h"
#include "media/codecs/opus/audio_encoder_sync_opus.h"

namespace media {

// Each call makes a separate object, so no two streams share codec state. The result must be
// tested before `Init` is called on it, because a type without a case gives an empty pointer. A
// new codec needs a case here and in the decoder's `Create`, or it will work in one direction
// only.
std::shared_ptr<IAudioStreamEncoderSync> IAudioStreamEncoderSync::Create(AudioCodecType type) {
  switch (type) {
    case AudioCodecType::MP2:
    case AudioCodecType::MP3:
      return std::make_shared<AudioEncoderSyncMpeg1>();
    case AudioCodecType::OPUS:
      return std::make_shared<AudioEncoderSyncOpus>();
    case AudioCodecType::CompressedPCM:
      return std::make_shared<AudioEncoderSyncCompressedPcm>();
    case AudioCodecType::G726:
      return std::make_shared<AudioEncoderSyncG726>();
    default:
      return nullptr;
  }
}

// Covers the same types as the encoder switch. MP2 and MP3 share one class, and `Create` does not
// pass the type on, so an object can learn which of the two it serves only from the format given
// to `Init`.
std::shared_ptr<IAudioStreamDecoderSync> IAudioStreamDecoderSync::Create(AudioCodecType type) {
  switch (type) {
    case AudioCodecType::MP2:
    case AudioCodecType::MP3:
      return std::make_shared<AudioDecoderSyncMpeg1>();
    case AudioCodecType::OPUS:
      return std::make_shared<AudioDecoderSyncOpus>();
    case AudioCodecType::CompressedPCM:
      return std::make_shared<AudioDecoderSyncCompressedPcm>();
    case AudioCodecType::G726:
      return std::make_shared<AudioDecoderSyncG726>();
    default:
      return nullptr;
  }
}

}  // namespace media
