/*
 * Gives the emulated capture and playback devices their clock, their settings checks and their
 * period size in bytes. The checks come first in Init, so the size is worked out from a rate,
 * channel count and period already within bounds.
 */
#include "audiodevs/emulation/emulation_clock.h"

#include "foundation/text/format.h"
#include "media/audio_limits.h"
#include "media/audio_sample_traits.h"

namespace media {

std::unique_ptr<Network::ISyncManager> CreateEmulationClock() {
  return Network::ISyncManager::Create(L"Device.AudioManager.Sync", true);
}

bool CheckEmulationSettings(const AudioDeviceInitSettings& settings, ErrInfo& result) {
  const uint32_t rate = settings.Format.GetSampleFreq();
  if (rate == 0) {
    result.SetText(L"SampleFrequency=0");
    return false;
  }
  if (settings.PeriodSizeSamples == 0) {
    result.SetText(L"PeriodSizeSamples=0");
    return false;
  }
  // Every period is allocated and filled from these: none beyond the media limits.
  if (!IsWithinBufferLimits(rate, settings.Format.GetNumChans())) {
    result.SetText(FormatWString(L"SampleFrequency=%u, NumChans=%u: above %u Hz or %u channels", rate,
                                 settings.Format.GetNumChans(), kMaxSampleRate, kMaxChannels));
    return false;
  }
  // A full second is the most allowed: at 48000 Hz a period of 48000 samples passes and 48001 is
  // refused.
  if (settings.PeriodSizeSamples > rate) {
    result.SetText(FormatWString(L"PeriodSizeSamples=%u: more than a second", settings.PeriodSizeSamples));
    return false;
  }
  return true;
}

uint32_t EmulationBytesPerPeriod(const AudioDeviceInitSettings& settings) {
  // 64-bit, so the product is not cut to 32 bits before the range test below; a size beyond that
  // range gives 0.
  const uint64_t bits = GetAudioSampleTraits(settings.Format.GetCodecType()).BitsPerSample;
  const uint64_t bytes = bits / 8 * settings.Format.GetNumChans() * settings.PeriodSizeSamples;
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace media
