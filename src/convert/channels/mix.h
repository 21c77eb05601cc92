#pragma once
// Mixing into an interleaved float block: every sample of the channels a mask selects becomes
// destination x dstGain + source x srcGain. Stateless free function; any thread.

#include <cstdint>

namespace convert {

// The source holds only the selected channels, interleaved, of any supported type; each sample
// enters as its signal value (integers scaled by 2^-(bits-1)). The sum is formed in double and
// rounded once into the destination; nothing is limited. False, nothing written, unless the
// destination is 32- or 64-bit float; true otherwise, also when nothing is mixed (no or more than
// 32 channels, an empty selection, or an unsupported source type).
bool MixSamplesByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, int32_t srcBits,
                             bool srcFloat, uint64_t frames, uint32_t channels, uint32_t mask, double dstGain,
                             double srcGain) noexcept;

}  // namespace convert
