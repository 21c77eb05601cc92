/*
 * Chooses by channel counts between copying plane by plane, spreading one plane and averaging into
 * one, and reports whether it wrote anything.
 */
#include "ingest/audio/processing/frames/copy_through.h"

#include <algorithm>

namespace Media::AudioProcessing {

bool CopyThroughPlanes(const float* const* capture, uint32_t captureChannels, float* const* output,
                       uint32_t outputChannels, size_t frames) noexcept {
  // The counts are tested first, so the first planes are read only when both sides have one.
  if (captureChannels == 0 || outputChannels == 0 || capture[0] == output[0]) return false;
  if (captureChannels == outputChannels) {
    for (uint32_t c = 0; c < captureChannels; ++c) std::copy_n(capture[c], frames, output[c]);
    return true;
  }
  if (captureChannels == 1) {
    for (uint32_t c = 0; c < outputChannels; ++c) std::copy_n(capture[0], frames, output[c]);
    return true;
  }
  // Three samples of 0.3, 0.6 and 0.9 become 0.6.
  if (outputChannels == 1) {
    const float scale = 1.0f / static_cast<float>(captureChannels);
    for (size_t i = 0; i < frames; ++i) {
      float sum = 0.0f;
      for (uint32_t c = 0; c < captureChannels; ++c) sum += capture[c][i];
      output[0][i] = sum * scale;
    }
    return true;
  }
  return false;
}

}  // namespace Media::AudioProcessing
