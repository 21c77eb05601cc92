/*
 * Counts the channels a mask selects and reports the highest one as a single bit.
 */
#include "convert/channels/channel_mask.h"

#include "convert/impl/masked_move.h"

namespace convert {

uint32_t CountMaskChannels(uint32_t channels, uint32_t mask, uint32_t* highestBit) noexcept {
  if (highestBit != nullptr) *highestBit = 0;
  const impl::ChannelSelection selection = impl::SelectChannels(channels, mask);
  // __builtin_clz is undefined for zero. Mask 0b101 has 29 leading zeros, giving 1 << 2 = 4.
  if (selection.count != 0 && highestBit != nullptr) {
    *highestBit = uint32_t{1} << (31 - __builtin_clz(selection.mask));
  }
  return selection.count;
}

}  // namespace convert
