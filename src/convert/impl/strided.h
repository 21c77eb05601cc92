#pragma once
// Strided conversion and silence fill: the one loop under every channel-wise operation. A side
// with stride 1 on both ends goes to the run converters.

#include <cstddef>
#include <cstdint>

#include "convert/sample_format.h"

namespace convert::impl {

// count samples: destination sample i at dst + i * dstStride samples, source likewise.
using StridedFn = void (*)(void* dst, uint64_t dstStride, const void* src, uint64_t srcStride,
                           uint64_t count);

StridedFn GetStridedConverter(SampleFormat dstFormat, SampleFormat srcFormat) noexcept;

// Sets count samples, stride samples apart, to silence.
void FillSilence(void* dst, SampleFormat format, uint64_t stride, uint64_t count) noexcept;

// Byte address of sample `index` of a block.
inline uint8_t* SampleAt(void* block, SampleFormat format, uint64_t index) noexcept {
  return static_cast<uint8_t*>(block) + index * BytesPerSample(format);
}
inline const uint8_t* SampleAt(const void* block, SampleFormat format, uint64_t index) noexcept {
  return static_cast<const uint8_t*>(block) + index * BytesPerSample(format);
}

}  // namespace convert::impl
