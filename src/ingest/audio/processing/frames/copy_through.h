#pragma once
// A frame passed on unprocessed, from the capture planes to the output planes, when there is no
// engine, when the engine bypasses a frame or when a frame cannot be processed in time.

#include <cstddef>
#include <cstdint>

namespace Media::AudioProcessing {

// Copies `frames` samples of each plane: equal channel counts plane by plane, one capture plane
// into every output plane, several capture planes averaged into one output plane ((l + r) x 0.5
// for stereo). Any other combination, or output planes that are the capture planes, copies
// nothing: false.
bool CopyThroughPlanes(const float* const* capture, uint32_t captureChannels, float* const* output,
                       uint32_t outputChannels, size_t frames) noexcept;

}  // namespace Media::AudioProcessing
