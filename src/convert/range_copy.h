#pragma once
// The general frame-range copy between two blocks of any sample type, layout and channel count:
// the audio buffer's frame copy. Stateless free function; any thread; the blocks must not overlap.

#include <cstdint>

namespace convert {

// Layout flags: 1 interleaved, 0 planar. `...Frames` is each block's total frame count (its plane
// length when planar); `...Start` the first frame to write or read. Copies
// n = min(requested, dstFrames - dstStart, srcFrames - srcStart) frames of the channels both
// blocks have, fills the destination's extra channels of those frames with silence and ignores
// the source's extra channels. Returns n; 0, nothing written, for an unsupported type or layout
// flag, a start at or beyond its block's end, zero channels or nothing to copy.
uint64_t ConvertSamplesRange(void* dst, int32_t dstBits, bool dstFloat, uint64_t dstStart, uint64_t dstFrames,
                             uint32_t dstChannels, int32_t dstLayout, const void* src, int32_t srcBits,
                             bool srcFloat, uint64_t srcStart, uint64_t srcFrames, uint32_t srcChannels,
                             int32_t srcLayout, uint64_t requestedFrames) noexcept;

}  // namespace convert
