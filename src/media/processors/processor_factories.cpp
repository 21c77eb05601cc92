/*
 * Makes the concrete processors behind the interfaces, so that code building a chain needs none of
 * their headers. Each call gives a new object that is not yet connected or configured; the caller
 * does both. A kind or codec type that is not served gives an empty pointer, which callers must
 * test before use.
 */
#include "media/processors/processor_factories.h"

#include "media/processors/audio_decoder_mpeg1.h"
#include "media/processors/audio_encoder_mpeg1.h"
#include "media/processors/audio_stream_channel_mixer.h"
#include "media/processors/audio_stream_resampler_soxr.h"
#include "media/processors/copy_convert_media_processor.h"
#include "media/processors/prerollers.h"

namespace media {
namespace {

// One test serves decoder and encoder, so both accept the same types.
bool IsMpegAudio(AudioCodecType type) { return type == AudioCodecType::MP2 || type == AudioCodecType::MP3; }

}  // namespace

std::shared_ptr<IAudioPcmPrerollProcessor> CreateAudioPcmPreroller() { return std::make_shared<AudioPcmPreroller>(); }

std::shared_ptr<IVideoPrerollProcessor> CreateVideoPreroller() { return std::make_shared<VideoPreroller>(); }

std::shared_ptr<IMediaProcessor> CreateCopyConvertMediaProcessor() {
  return std::make_shared<CopyConvertMediaProcessor>();
}

std::shared_ptr<IAudioStreamResampler> CreateAudioStreamResampler() {
  return std::make_shared<AudioStreamResamplerBySoXr>();
}

std::shared_ptr<IAudioStreamChannelMixer> CreateAudioStreamChannelMixer(int32_t kind) {
  if (kind != kChannelMixerKindStandard) return nullptr;
  return std::make_shared<AudioStreamChannelMixer>();
}

std::shared_ptr<IAudioStreamDecoder> CreateAudioStreamDecoder(AudioCodecType type) {
  if (!IsMpegAudio(type)) return nullptr;
  // The same class serves MP2 and MP3, and the type is not passed on to it.
  return std::make_shared<AudioDecoderMpeg1>();
}

std::shared_ptr<IAudioStreamEncoder> CreateAudioStreamEncoder(AudioCodecType type) {
  if (!IsMpegAudio(type)) return nullptr;
  return std::make_shared<AudioEncoderMpeg1>();
}

}  // namespace media
