#pragma once
// Whole-block layout change, interleaved to planar or back, converting the sample type on the
// way. Planes are `frames` samples long, back to back. No limit on the channel count. Stateless
// free functions over caller memory; any thread.

#include <cstdint>

#include "convert/sample_format.h"

namespace convert {

// The routine of one ordered pair: one channel is one run; otherwise the destination planes are
// filled one after another from the source at a stride of `channels`. Nothing for zero counts.
void ConvertInterleavedToPlanarPair(void* dst, SampleFormat dstFormat, const void* src,
                                    SampleFormat srcFormat, uint64_t frames, uint32_t channels) noexcept;
// The mirror: planes read one after another, written at a stride of `channels`.
void ConvertPlanarToInterleavedPair(void* dst, SampleFormat dstFormat, const void* src,
                                    SampleFormat srcFormat, uint64_t frames, uint32_t channels) noexcept;

// Entry points by (bits, float flag): false, nothing written, when either type is unsupported;
// true otherwise, also when there is nothing to convert.
bool ConvertInterleavedToPlanar(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                uint64_t frames, uint32_t channels, int32_t srcBits, bool srcFloat) noexcept;
bool ConvertPlanarToInterleaved(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                uint64_t frames, uint32_t channels, int32_t srcBits, bool srcFloat) noexcept;

// The 32-bit float sides, as the audio buffer and the ASIO devices use them.
bool ConvertInterleavedToPlanarFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                                       int32_t srcBits, bool srcFloat) noexcept;
bool ConvertFloat32InterleavedToPlanar(void* dst, int32_t dstBits, bool dstFloat, const float* src,
                                       uint64_t frames, uint32_t channels) noexcept;
bool ConvertPlanarToInterleavedFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                                       int32_t srcBits, bool srcFloat) noexcept;
bool ConvertFloat32PlanarToInterleaved(void* dst, int32_t dstBits, bool dstFloat, const float* src,
                                       uint64_t frames, uint32_t channels) noexcept;

}  // namespace convert
