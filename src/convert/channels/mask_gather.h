#pragma once
// Channel-mask gathers: the channels a mask selects out of a block of all channels, converted
// into a compact block that holds only them, in channel order, in any pair of layouts.
// `channels` is the full source's count; nothing is done for zero frames, zero channels, more
// than 32 channels or an empty selection. Stateless free functions; any thread.

#include <cstdint>

namespace convert {

// Entry points by (bits, float flag): false, nothing written, when either type is unsupported;
// true otherwise.
bool ConvertSamplesByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, uint64_t frames,
                                 uint32_t channels, uint32_t mask, int32_t srcBits, bool srcFloat) noexcept;
bool ConvertInterleavedToPlanarByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                             uint64_t frames, uint32_t channels, uint32_t mask,
                                             int32_t srcBits, bool srcFloat) noexcept;
bool ConvertPlanarToInterleavedByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                             uint64_t frames, uint32_t channels, uint32_t mask,
                                             int32_t srcBits, bool srcFloat) noexcept;
// Planar to planar: false for an unsupported destination type; otherwise true when there is
// nothing to do, false for an unsupported source type, true after the gather.
bool ConvertPlanarByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, uint64_t frames,
                                uint32_t channels, uint32_t mask, int32_t srcBits, bool srcFloat) noexcept;

// The 32-bit float destinations the audio buffer hands selected channels out with. The first
// three: false for an unsupported source type; the planar one as ConvertPlanarByChannelMask.
bool ConvertSamplesByChannelMaskToFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                                          uint32_t mask, int32_t srcBits, bool srcFloat) noexcept;
bool ConvertInterleavedToPlanarByChannelMaskToFloat32(float* dst, const void* src, uint64_t frames,
                                                      uint32_t channels, uint32_t mask, int32_t srcBits,
                                                      bool srcFloat) noexcept;
bool ConvertPlanarToInterleavedByChannelMaskToFloat32(float* dst, const void* src, uint64_t frames,
                                                      uint32_t channels, uint32_t mask, int32_t srcBits,
                                                      bool srcFloat) noexcept;
bool ConvertPlanarByChannelMaskToFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                                         uint32_t mask, int32_t srcBits, bool srcFloat) noexcept;

}  // namespace convert
