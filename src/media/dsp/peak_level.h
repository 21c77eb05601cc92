#pragma once
// The level of a block of float samples for level meters. Any thread.

#include <cstddef>

namespace dsp {

// The largest magnitude among `count` samples, times `scale`; 0 for no samples.
float GetPeakLevel(const float* samples, size_t count, float scale) noexcept;

}  // namespace dsp
