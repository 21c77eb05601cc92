#pragma once
// Bounds on the sizes a server's set-up may give the codecs, so that buffers sized from them stay
// reasonable: an encoded frame must fit a packet-pipe frame's payload after the RTP header, and a
// frame lasts at most one second.

#include <cstdint>

namespace media {

inline constexpr uint32_t kMaxEncodedLengthLimit = 65523;
inline constexpr uint64_t kMaxCodecFrameMs = 1000;

}  // namespace media
