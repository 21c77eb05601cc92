#pragma once
// The direct resampler over libsoxr: interleaved 32-bit float in and out, one thread, its
// quality recipe and variable-rate mode chosen at Init. One thread at a time.

#include <cstdint>

#include "media/dsp/resample/audio_resampler_direct.h"
#include "media/dsp/resample/soxr_handle.h"

namespace dsp {

class AudioResamplerSoxr final : public IAudioResamplerDirect {
 public:
  // Recreates the libsoxr resampler with recipe min(quality, 7); in variable-rate mode the ratio
  // starts at 1.0 whatever the two rates say. False when libsoxr refuses.
  bool Init(double inRate, double outRate, uint32_t channels, bool variableRate,
            uint64_t quality) override;
  // False when libsoxr reports an error (or before a successful Init).
  bool Process(const float* in, uint64_t inFrames, uint64_t& inUsed, float* out,
               uint64_t outFrames, uint64_t& outProduced) override;
  // Only takes effect in variable-rate mode, after a successful Init.
  void SetIoRatio(double ratio, uint64_t slewFrames) override;
  void Clear() override;

 private:
  impl::SoxrHandle _soxr;
};

}  // namespace dsp
