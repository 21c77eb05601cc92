/*
 * Moves the selected channels between a full block and a compact one, converting the sample format
 * on the way. Gather and scatter share one template and differ in which side is compact. A full
 * selection becomes a whole-block conversion; otherwise each set mask bit becomes one strided
 * conversion, with its start and step taken from a Walk for each side.
 */
#include "convert/impl/masked_move.h"

#include "convert/impl/strided.h"
#include "convert/channels/layout_convert.h"
#include "convert/sample_run.h"

namespace convert::impl {
namespace {

// Where channel k of a block starts and how far apart its samples are, in samples.
struct Walk {
  uint64_t channelStep;
  uint64_t frameStride;
};

// In a planar block of 480 frames, channel 2 starts at sample 960 and steps by 1; in an
// interleaved block of 6 channels it starts at sample 2 and steps by 6.
Walk WalkOf(BlockLayout layout, uint32_t blockChannels, uint64_t frames) noexcept {
  return layout == BlockLayout::Interleaved ? Walk{1, blockChannels} : Walk{frames, 1};
}

// A full selection has no compact side: a run or a whole-block layout change.
void ConvertWhole(void* dst, SampleFormat dstFormat, BlockLayout dstLayout, const void* src,
                  SampleFormat srcFormat, BlockLayout srcLayout, uint64_t frames, uint32_t channels) noexcept {
  // With equal layouts the sample order is the same on both sides, so the block is one run of
  // frames * channels samples.
  if (dstLayout == srcLayout) {
    ConvertSampleRun(dst, dstFormat, src, srcFormat, frames * channels);
  } else if (dstLayout == BlockLayout::Planar) {
    ConvertInterleavedToPlanarPair(dst, dstFormat, src, srcFormat, frames, channels);
  } else {
    ConvertPlanarToInterleavedPair(dst, dstFormat, src, srcFormat, frames, channels);
  }
}

template <bool kGather>
void MoveMasked(void* dst, SampleFormat dstFormat, BlockLayout dstLayout, const void* src,
                SampleFormat srcFormat, BlockLayout srcLayout, uint64_t frames, uint32_t channels,
                const ChannelSelection& selection) noexcept {
  if (selection.full) {
    ConvertWhole(dst, dstFormat, dstLayout, src, srcFormat, srcLayout, frames, channels);
    return;
  }
  const uint32_t compact = selection.count;
  // The compact side is laid out with only the selected channels, so its interleaved stride is the
  // selection count, not the block's channel count.
  const Walk dstWalk = WalkOf(dstLayout, kGather ? compact : channels, frames);
  const Walk srcWalk = WalkOf(srcLayout, kGather ? channels : compact, frames);
  const StridedFn convert = GetStridedConverter(dstFormat, srcFormat);
  uint64_t j = 0;
  // Clearing the lowest set bit visits channels in ascending order while j counts compact
  // positions: mask 0b1010 pairs channel 1 with 0 and channel 3 with 1.
  for (uint32_t bits = selection.mask; bits != 0; bits &= bits - 1, ++j) {
    const auto c = static_cast<uint64_t>(__builtin_ctz(bits));
    const uint64_t dstChannel = kGather ? j : c;
    const uint64_t srcChannel = kGather ? c : j;
    convert(SampleAt(dst, dstFormat, dstChannel * dstWalk.channelStep), dstWalk.frameStride,
            SampleAt(src, srcFormat, srcChannel * srcWalk.channelStep), srcWalk.frameStride, frames);
  }
}

}  // namespace

void GatherMasked(void* dst, SampleFormat dstFormat, BlockLayout dstLayout, const void* src,
                  SampleFormat srcFormat, BlockLayout srcLayout, uint64_t frames, uint32_t channels,
                  const ChannelSelection& selection) noexcept {
  MoveMasked<true>(dst, dstFormat, dstLayout, src, srcFormat, srcLayout, frames, channels, selection);
}

void ScatterMasked(void* dst, SampleFormat dstFormat, BlockLayout dstLayout, const void* src,
                   SampleFormat srcFormat, BlockLayout srcLayout, uint64_t frames, uint32_t channels,
                   const ChannelSelection& selection) noexcept {
  MoveMasked<false>(dst, dstFormat, dstLayout, src, srcFormat, srcLayout, frames, channels, selection);
}

}  // namespace convert::impl
