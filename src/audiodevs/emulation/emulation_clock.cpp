#include "audiodevs/emulation/emulation_clock.h"

#include "media/audio_sample_traits.h"

namespace media {

std::unique_ptr<Network::ISyncManager> CreateEmulationClock() {
  return Network::ISyncManager::Create(L"Device.AudioManager.Sync", true);
}

bool CheckEmulationSettings(const AudioDeviceInitSettings& settings, ErrInfo& result) {
  if (settings.Format.GetSampleFreq() == 0) {
    result.SetText(L"SampleFrequency=0");
    return false;
  }
  if (settings.PeriodSizeSamples == 0) {
    result.SetText(L"PeriodSizeSamples=0");
    return false;
  }
  return true;
}

uint32_t EmulationBytesPerPeriod(const AudioDeviceInitSettings& settings) {
  const uint64_t bits = GetAudioSampleTraits(settings.Format.GetCodecType()).BitsPerSample;
  const uint64_t bytes = bits / 8 * settings.Format.GetNumChans() * settings.PeriodSizeSamples;
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace media
