#pragma once
// The factories of the media processors: each gives a new processor in a shared pointer (the
// owner of a chain keeps its last link; each link keeps its upstream), or an empty pointer for
// what no processor does.

#include <cstdint>
#include <memory>

#include "media/audio_codec_type.h"
#include "media/interfaces/audio_stream_channel_mixer.h"
#include "media/interfaces/audio_stream_decoder.h"
#include "media/interfaces/audio_stream_encoder.h"
#include "media/interfaces/audio_stream_resampler.h"
#include "media/interfaces/preroll_processors.h"

namespace media {

// The one kind of channel mixer.
inline constexpr int32_t kChannelMixerKindStandard = 1;

std::shared_ptr<IAudioPcmPrerollProcessor> CreateAudioPcmPreroller();
std::shared_ptr<IVideoPrerollProcessor> CreateVideoPreroller();
std::shared_ptr<IMediaProcessor> CreateCopyConvertMediaProcessor();
std::shared_ptr<IAudioStreamResampler> CreateAudioStreamResampler();
// Empty for any kind but kChannelMixerKindStandard.
std::shared_ptr<IAudioStreamChannelMixer> CreateAudioStreamChannelMixer(int32_t kind);
// MP2 and MP3 only; empty for any other type.
std::shared_ptr<IAudioStreamDecoder> CreateAudioStreamDecoder(AudioCodecType type);
std::shared_ptr<IAudioStreamEncoder> CreateAudioStreamEncoder(AudioCodecType type);

}  // namespace media
