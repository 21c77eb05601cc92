#pragma once
// Channel masks: bit i (value 2^i) selects channel i; bits at or above the channel count select
// nothing, so a mask covers at most 32 channels.

#include <cstdint>

namespace convert {

// The number of channels `mask` selects among `channels`: the mask limited to its low `channels`
// bits (whole at 32 channels); 0 above 32 channels. `highestBit`, when given, is set to 0 and
// then to the highest selected bit as a one-bit value (2^i for channel i).
uint32_t CountMaskChannels(uint32_t channels, uint32_t mask, uint32_t* highestBit = nullptr) noexcept;

}  // namespace convert
