/*
 * Turns two separate number schemes into direct resamplers behind one interface. The stream's type
 * numbers pick either an interpolation engine wrapped in the template resampler or the libsoxr
 * resampler, and the stretch sender's kinds are translated to those type numbers and go through
 * the same switch. Each call builds a new object that the caller owns and must Init before
 * processing audio.
 */
#include <memory>

#include "media/dsp/resample/audio_resampler_direct.h"
#include "media/dsp/resample/audio_resampler_engine_bez3f.h"
#include "media/dsp/resample/audio_resampler_engine_chb.h"
#include "media/dsp/resample/audio_resampler_engines.h"
#include "media/dsp/resample/audio_resampler_soxr.h"
#include "media/dsp/resample/audio_resampler_t.h"

namespace dsp {
namespace {

// The resampler type numbers as the stream set-up carries them.
enum ResamplerNumber : int32_t { kLin = 0, kBez2, kBez3, kChb44, kBez3f, kBez6, kLg6, kSoxr };

}  // namespace

std::unique_ptr<IAudioResamplerDirect> CreateAudioResamplerDirect(int32_t type) {
  switch (type) {
    case kLin: return std::make_unique<AudioResamplerT<AudioResamplerEngineLin>>();
    case kBez2: return std::make_unique<AudioResamplerT<AudioResamplerEngineBez2>>();
    case kBez3: return std::make_unique<AudioResamplerT<AudioResamplerEngineBez3>>();
    case kChb44: return std::make_unique<AudioResamplerT<AudioResamplerEngineChb<4, 4>>>();
    case kBez3f: return std::make_unique<AudioResamplerT<AudioResamplerEngineBez3f>>();
    case kBez6: return std::make_unique<AudioResamplerT<AudioResamplerEngineBez6>>();
    case kLg6: return std::make_unique<AudioResamplerT<AudioResamplerEngineLg6>>();
    case kSoxr: return std::make_unique<AudioResamplerSoxr>();
    default: return nullptr;
  }
}

// The kinds do not line up with the type numbers: 3 is Bez3f here but Chb44 there. An unlisted
// kind still yields a resampler, not null.
std::unique_ptr<IAudioResamplerDirect> CreateStretchSenderResampler(uint64_t kind) {
  switch (kind) {
    case 1: return CreateAudioResamplerDirect(kBez3);
    case 2: return CreateAudioResamplerDirect(kBez6);
    case 3: return CreateAudioResamplerDirect(kBez3f);
    case 10: return CreateAudioResamplerDirect(kSoxr);
    default: return CreateAudioResamplerDirect(kBez6);
  }
}

}  // namespace dsp
