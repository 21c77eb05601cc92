/*
 * Scans a block once for its largest magnitude, passing over NaNs, and scales the result last.
 */
#include "media/dsp/peak_level.h"

#include <algorithm>
#include <cmath>

namespace dsp {

float GetPeakLevel(const float* samples, size_t count, float scale) noexcept {
  float peak = 0.0f;
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak * scale;
}

}  // namespace dsp
