#pragma once
// What both emulation devices share: their clock and the checks and sizes of their Init.

#include <cstdint>
#include <memory>

#include "audiodevs/audio_device_init_settings.h"
#include "foundation/errors/err_info.h"
#include "net/sync/sync_manager_interface.h"

namespace media {

// A stopped clock of its own thread, "Device.AudioManager.Sync", with statistics.
std::unique_ptr<Network::ISyncManager> CreateEmulationClock();

// The settings an emulation device refuses, with the text of the first refusal set on
// `result`; false when refused. A rate of 0 ("SampleFrequency=0"), a period of 0
// ("PeriodSizeSamples=0", on which the clock would never step), a rate or channel count beyond
// the media limits and a period longer than a second are.
bool CheckEmulationSettings(const AudioDeviceInitSettings& settings, ErrInfo& result);

// (bits / 8) x channels x period of the settings' format.
uint32_t EmulationBytesPerPeriod(const AudioDeviceInitSettings& settings);

}  // namespace media
