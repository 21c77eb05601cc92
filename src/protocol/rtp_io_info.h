#pragma once
// The description of one RTP stream: its transport block, the peer's protocol versions, the
// payload's audio format, the audio per packet and the synchronisation profile. Copied into the
// set-ups of the RTP media graph's senders, receivers and stretch buffers.

#include <cstdint>
#include <optional>

#include "media/audio_format.h"
#include "protocol/rtp_io_sync_params.h"
#include "net/rtp/rtp_transport_params.h"

namespace Network {

// The transport block is the stream's own: UseTcp carries the stream by packet pipe over the
// control link, RecvDelay and RecvDelayMax are the receive queue's depth and maximum in packets.
class RtpIoInfo : public RtpTransportParams {
 public:
  int32_t ProtocolVersion = 5;         // the peer's protocol: payload types and largest payload
  int32_t RtpSyncProtocolVersion = 1;  // an RtpSyncProtocolVersion
  media::AudioFormat RtpFormat;        // the RTP payload's format
  std::optional<uint32_t> RtpAudioDataLength;  // audio per RTP packet, ms
  RtpIoSyncParams SyncParams;          // NoSync, Bez6
};

}  // namespace Network
