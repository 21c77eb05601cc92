#pragma once
// Direct resampler: changes the rate of interleaved 32-bit float audio by a ratio the caller may
// change at any time, smoothly. The resampling stage of the stretch buffers and the stretch
// sender. No lock: one thread at a time (the owner's).
//
// A ratio is input frames consumed per output frame: above 1.0 shortens the audio, below 1.0
// lengthens it. Ramps are counted in output frames.

#include <cstdint>
#include <memory>

namespace dsp {

class IAudioResamplerDirect {
 public:
  virtual ~IAudioResamplerDirect() = default;

  // Sets the channel count and restarts the stream. The interpolating resamplers ignore the
  // rates and the quality and answer `variableRate` (they only take their ratio from
  // SetIoRatio); the libsoxr one answers whether libsoxr accepted the parameters.
  virtual bool Init(double inRate, double outRate, uint32_t channels, bool variableRate,
                    uint64_t quality) = 0;
  // Consumes up to `inFrames` frames and produces up to `outFrames` frames; reports both. Input
  // left unused and output room left unfilled are the caller's to offer again. False only on a
  // library error.
  virtual bool Process(const float* in, uint64_t inFrames, uint64_t& inUsed, float* out,
                       uint64_t outFrames, uint64_t& outProduced) = 0;
  // Heads for `ratio` over `slewFrames` output frames, or at once for 0.
  virtual void SetIoRatio(double ratio, uint64_t slewFrames) = 0;
  // Restarts the stream (history and position) keeping the ratio.
  virtual void Clear() = 0;
};

// By resampler type number: 0 Lin, 1 Bez2, 2 Bez3, 3 Chb44, 4 Bez3f, 5 Bez6, 6 Lg6, 7 libsoxr;
// none for any other number.
std::unique_ptr<IAudioResamplerDirect> CreateAudioResamplerDirect(int32_t type);

// For the stretch sender: 1 Bez3, 2 Bez6, 3 Bez3f, 10 libsoxr, anything else Bez6.
std::unique_ptr<IAudioResamplerDirect> CreateStretchSenderResampler(uint64_t kind);

}  // namespace dsp
