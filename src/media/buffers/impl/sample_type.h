#pragma once
// The (bits, float flag) sample types that callers of the audio buffer's conversions pass, as
// the conversion kernels take them.

#include <cstdint>

#include "convert/sample_format.h"

namespace media::impl {

// One of the six types the kernels convert: 8, 16, 24, 32-bit integer, 32, 64-bit float.
constexpr bool IsSupportedSampleType(uint32_t bits, bool isFloat) noexcept {
  return bits <= 64 && convert::ToSampleFormat(static_cast<int32_t>(bits), isFloat).has_value();
}

constexpr int32_t KernelBits(uint32_t bits) noexcept { return static_cast<int32_t>(bits); }

}  // namespace media::impl
