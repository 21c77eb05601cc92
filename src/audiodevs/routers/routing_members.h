#pragma once
// What a router asks of the routing devices it serves, on the physical device's (or the
// loopback clock's) thread: a playback member fills a block of its own channels, a capture
// member takes one. Blocks are interleaved 32-bit float of the member's channel count.

#include <cstdint>

namespace media {

class IPlaybackRoutingMember {
 public:
  virtual ~IPlaybackRoutingMember() = default;
  // Writes at most `frames` frames into `data` and returns the frames written.
  virtual uint32_t PullFrames(float* data, uint32_t frames) noexcept = 0;
};

class ICaptureRoutingMember {
 public:
  virtual ~ICaptureRoutingMember() = default;
  // Takes `frames` frames; false when the member does not take audio now.
  virtual bool PushFrames(const float* data, uint32_t frames) noexcept = 0;
};

}  // namespace media
