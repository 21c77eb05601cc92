#pragma once
// Element-wise conversion: frames x channels samples of one sample type become as many of
// another in the same order, whatever the layout. Stateless free functions over caller memory;
// any thread. Sample types are passed as (bits, float flag); counts in frames.

#include <cstdint>

namespace convert {

// False, nothing written, when either sample type is unsupported; true otherwise (also for zero
// frames or channels).
bool ConvertSamples(void* dst, int32_t dstBits, bool dstFloat, const void* src, int32_t srcBits,
                    bool srcFloat, uint64_t frames, uint32_t channels) noexcept;

// The members of ConvertSamples for one destination type; false for an unsupported source type.
bool ConvertSamplesToUInt8(void* dst, const void* src, uint64_t frames, uint32_t channels,
                           int32_t srcBits, bool srcFloat) noexcept;
bool ConvertSamplesToInt16(void* dst, const void* src, uint64_t frames, uint32_t channels,
                           int32_t srcBits, bool srcFloat) noexcept;
bool ConvertSamplesToInt24(void* dst, const void* src, uint64_t frames, uint32_t channels,
                           int32_t srcBits, bool srcFloat) noexcept;
bool ConvertSamplesToInt32(void* dst, const void* src, uint64_t frames, uint32_t channels,
                           int32_t srcBits, bool srcFloat) noexcept;
bool ConvertSamplesToFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                             int32_t srcBits, bool srcFloat) noexcept;
bool ConvertSamplesToFloat64(double* dst, const void* src, uint64_t frames, uint32_t channels,
                             int32_t srcBits, bool srcFloat) noexcept;

// 32-bit float samples into any type; false, nothing written, for an unsupported destination.
bool ConvertSamplesFromFloat32(void* dst, int32_t dstBits, bool dstFloat, const float* src,
                               uint64_t frames, uint32_t channels) noexcept;

}  // namespace convert
