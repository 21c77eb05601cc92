#pragma once
// Downmix of an interleaved block of any supported type to one channel of 32- or 64-bit float:
// the plain average of each frame's channels. Stateless free function; any thread.

#include <cstdint>

namespace convert {

// One channel is a plain run conversion. Otherwise, per frame, channel 0's value plus channels
// 1 .. n-1 in order, summed in the destination's precision (integers enter as their integer
// value), times 2^-(bits-1) / channels (1 / channels for float sources); not limited.
// False, nothing written, unless the destination is 32- or 64-bit float or when the source type
// is unsupported; true otherwise.
bool DownmixToMono(void* dst, int32_t dstBits, bool dstFloat, const void* src, int32_t srcBits, bool srcFloat,
                   uint64_t frames, uint32_t channels) noexcept;

}  // namespace convert
