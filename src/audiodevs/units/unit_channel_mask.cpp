/*
 * Turns a channel request into a bit mask in one pass over the ranges, giving up at the first
 * channel that cannot be taken.
 */
#include "audiodevs/units/unit_channel_mask.h"

namespace media {

uint32_t BuildUnitChannelMask(uint32_t requested, uint32_t unitChannels, const std::vector<ChannelRange>& ranges) {
  if (requested == 0 || requested > unitChannels || requested > 32) return 0;
  // Shifting a 32-bit value by 32 is undefined, so the full mask is written out; a request for 2
  // gives 4 - 1 = 3.
  if (ranges.empty()) return requested == 32 ? 0xFFFFFFFFu : (1u << requested) - 1;
  uint32_t mask = 0;
  uint32_t selected = 0;
  for (const ChannelRange& range : ranges) {
    // Counted in 64 bits: a range ending at the largest index still ends.
    for (uint64_t channel = range.First; channel <= range.Last; ++channel) {
      if (channel >= unitChannels || channel >= 32) return 0;
      const uint32_t bit = 1u << channel;
      // Ranges 0-1 and 1-2 count three channels, mask 7.
      if ((mask & bit) == 0) ++selected;
      mask |= bit;
    }
  }
  return selected == requested ? mask : 0;
}

}  // namespace media
