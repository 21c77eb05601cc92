#pragma once
// Channel-mask scatters: a compact block holding only the channels a mask selects, in channel
// order, converted into those channels of a block of all channels; the other channels are not
// touched. `channels` is the full destination's count; nothing is done for zero frames, zero
// channels, more than 32 channels or an empty selection. Stateless free functions; any thread.

#include <cstdint>

namespace convert {

// Interleaved into interleaved: false, nothing written, for an unsupported destination type;
// true otherwise, also for an unsupported source type (which writes nothing).
bool ScatterSamplesByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, uint64_t frames,
                                 uint32_t channels, uint32_t mask, int32_t srcBits, bool srcFloat) noexcept;
// Mixed layouts: false, nothing written, when either type is unsupported.
bool ScatterInterleavedToPlanarByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                             uint64_t frames, uint32_t channels, uint32_t mask,
                                             int32_t srcBits, bool srcFloat) noexcept;
bool ScatterPlanarToInterleavedByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                             uint64_t frames, uint32_t channels, uint32_t mask,
                                             int32_t srcBits, bool srcFloat) noexcept;
// Planar into planar: false for an unsupported destination type; otherwise true when there is
// nothing to do, false for an unsupported source type, true after the scatter.
bool ScatterPlanarByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, uint64_t frames,
                                uint32_t channels, uint32_t mask, int32_t srcBits, bool srcFloat) noexcept;

}  // namespace convert
