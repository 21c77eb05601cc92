#pragma once
// The one engine of the channel-mask gathers and scatters: every selected channel is one strided
// (or contiguous) conversion between its place on the full side and on the compact side.

#include <cstdint>

#include "convert/sample_format.h"

namespace convert::impl {

// `mask` limited to the channels a block has: the low `channels` bits, the whole mask from 32
// channels up (channels from 32 up have no bit). Never shifts by 32.
constexpr uint32_t LimitMask(uint32_t channels, uint32_t mask) noexcept {
  return channels >= 32 ? mask : mask & ((uint32_t{1} << channels) - 1);
}

struct ChannelSelection {
  uint32_t mask = 0;   // limited mask
  uint32_t count = 0;  // selected channels; 0 for no channels or more than 32
  bool full = false;   // every channel of the block selected
};

constexpr ChannelSelection SelectChannels(uint32_t channels, uint32_t mask) noexcept {
  if (channels == 0 || channels > 32) return {};
  const uint32_t limited = LimitMask(channels, mask);
  const auto count = static_cast<uint32_t>(__builtin_popcount(limited));
  return {limited, count, count == channels};
}

enum class BlockLayout { Interleaved, Planar };

// Gather: the selected channels of the full source (`channels` of them) into the compact
// destination in channel order. Scatter: the compact source into the selected channels of the
// full destination; unselected channels are not touched. Needs a non-empty selection.
void GatherMasked(void* dst, SampleFormat dstFormat, BlockLayout dstLayout, const void* src,
                  SampleFormat srcFormat, BlockLayout srcLayout, uint64_t frames, uint32_t channels,
                  const ChannelSelection& selection) noexcept;
void ScatterMasked(void* dst, SampleFormat dstFormat, BlockLayout dstLayout, const void* src,
                   SampleFormat srcFormat, BlockLayout srcLayout, uint64_t frames, uint32_t channels,
                   const ChannelSelection& selection) noexcept;

}  // namespace convert::impl
