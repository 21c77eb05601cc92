#pragma once
// The largest sample rate and channel count that a buffer of the media library and the RTP
// media graph sizes itself from. A format beyond them is refused where a buffer would be sized
// from it, so that no value a peer, a device or a file gives can ask for gigabytes.

#include <cstdint>

namespace media {

inline constexpr uint32_t kMaxSampleRate = 384000;
inline constexpr uint32_t kMaxChannels = 256;

// A rate of 1 to kMaxSampleRate Hz and 1 to kMaxChannels channels.
constexpr bool IsWithinBufferLimits(uint32_t sampleRate, uint32_t channels) noexcept {
  return sampleRate != 0 && sampleRate <= kMaxSampleRate && channels != 0 && channels <= kMaxChannels;
}

}  // namespace media
