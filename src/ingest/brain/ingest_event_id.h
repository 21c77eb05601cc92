#pragma once
// The ids of the ingest's own brain events. The server message controller posts 5 and 6 from its
// links' thread and handles them on the brain thread; the audio controller posts 8, 23 and 24.

#include <cstdint>

namespace QorIngest {

enum class IngestEventId : int32_t {
  DoubleServerTcpConnChanged = 5,  // the link states of one server changed
  DoubleServerTcpMessage = 6,      // one message arrived from a server
  RtpInput = 8,                    // the RTP stream's input turned good or bad
  CaptureStreamStatus = 23,        // the capture stream's status changed
  PlaybackStreamStatus = 24,       // the playback stream's status changed
};

constexpr int32_t ToEventId(IngestEventId id) noexcept { return static_cast<int32_t>(id); }

}  // namespace QorIngest
