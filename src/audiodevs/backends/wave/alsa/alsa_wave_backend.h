#pragma once
// The wave devices of the sound cards, through ALSA: the devices of a direction are the PCM
// names ALSA's device hints list for it (those without a direction count for both), numbered
// in hint order and re-read by each device count; the mapper opens "default". Each open
// device is an AlsaWaveStream. Any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audiodevs/backends/wave/wave_backend.h"

namespace wave {

class AlsaWaveBackend final : public IWaveBackend {
 public:
  AlsaWaveBackend() = default;

  uint32_t GetNumDevs(WaveDirection direction) override;
  uint32_t GetDevCaps(WaveDirection direction, uint32_t deviceId, WaveDeviceCaps& caps) override;
  uint32_t Open(WaveDirection direction, uint32_t deviceId, const WaveFormat& format,
                std::unique_ptr<WaveStream>& stream) override;

 private:
  // The PCM name of a device number; empty when there is none. Reads the hints once if no
  // count was asked for yet.
  std::string NameOf(WaveDirection direction, uint32_t deviceId);

  std::mutex mutex_;
  bool read_[2] = {false, false};
  std::vector<std::string> names_[2];  // UTF-8 PCM names by direction
};

}  // namespace wave
