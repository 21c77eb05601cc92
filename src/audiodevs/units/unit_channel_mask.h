#pragma once
// Which channels of a network audio unit a device takes: bit i of a 32-bit mask selects unit
// channel i, so only channels 0 to 31 can be taken. Requested channel k is the unit channel of
// the mask's k-th set bit from the lowest, whatever the order of the ranges. Pure functions.

#include <cstdint>
#include <vector>

#include "audiodevs/audio_device_init_settings.h"

namespace media {

// The mask of `requested` channels of a unit offering `unitChannels`: the lowest ones without
// ranges, else exactly the distinct channels the ranges name (a channel named twice counts once;
// a range whose last comes before its first names none). 0 when the request does not map onto
// the unit: no channel, more than the unit offers or than 32, a channel past either, or ranges
// that name another number of channels.
uint32_t BuildUnitChannelMask(uint32_t requested, uint32_t unitChannels, const std::vector<ChannelRange>& ranges);

}  // namespace media
