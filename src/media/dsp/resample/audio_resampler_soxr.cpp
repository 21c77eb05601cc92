/*
 * Passes interleaved float blocks straight through to libsoxr, with no queue of its own, so unused
 * input and unfilled output stay with the caller. Init must succeed before Process or SetIoRatio
 * reaches the library.
 */
#include "media/dsp/resample/audio_resampler_soxr.h"

#include <algorithm>

namespace dsp {

bool AudioResamplerSoxr::Init(double inRate, double outRate, uint32_t channels, bool variableRate,
                              uint64_t quality) {
  impl::SoxrSettings settings;
  settings.inputDatatype = settings.outputDatatype = static_cast<uint32_t>(impl::SoxrDatatype::Float32);
  // Limited while still 64 bits wide; narrowing first would turn 4294967296 into recipe 0 instead
  // of 7.
  settings.recipe = static_cast<uint32_t>(std::min<uint64_t>(quality, 7));
  settings.variableRate = variableRate;
  if (!_soxr.Create(inRate, outRate, channels, settings)) return false;
  if (variableRate) _soxr.SetIoRatio(1.0, 0);
  return true;
}

bool AudioResamplerSoxr::Process(const float* in, uint64_t inFrames, uint64_t& inUsed, float* out,
                                 uint64_t outFrames, uint64_t& outProduced) {
  // Zeroed first so that a call without a converter reports no progress.
  inUsed = outProduced = 0;
  if (!_soxr.IsOpen()) return false;
  return _soxr.Process(in, inFrames, inUsed, out, outFrames, outProduced) == nullptr;
}

void AudioResamplerSoxr::SetIoRatio(double ratio, uint64_t slewFrames) {
  if (_soxr.IsOpen()) _soxr.SetIoRatio(ratio, slewFrames);
}

void AudioResamplerSoxr::Clear() { _soxr.Clear(); }

}  // namespace dsp
