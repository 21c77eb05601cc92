#pragma once
// The description of one RTP stream: its transport block, the peer's protocol versions, the
// payload's audio format, the audio per packet and the synchronisation profile, with what follows
// from them for the packets (largest payload, samples per frame) and the stream's log text.
// Copied into the set-ups of the RTP media graph's senders, receivers and stretch buffers.

#include <cstdint>
#include <optional>
#include <string>

#include "media/audio_format.h"
#include "protocol/stream/rtp_io_sync_params.h"
#include "net/rtp/rtp_transport_params.h"

namespace Network {

// The transport block is the stream's own: UseTcp carries the stream by packet pipe over the
// control link, RecvDelay and RecvDelayMax are the receive stretch buffer's target fill and its
// size, in milliseconds.
class RtpIoInfo : public RtpTransportParams {
 public:
  int32_t ProtocolVersion = 5;         // the peer's protocol: payload types and largest payload
  int32_t RtpSyncProtocolVersion = 1;  // an RtpSyncProtocolVersion
  media::AudioFormat RtpFormat;        // the RTP payload's format
  std::optional<uint32_t> RtpAudioDataLength;  // audio per RTP packet, ms
  // The payload type of a compressed stream for which the version's table has none; a receiver
  // with one accepts exactly that type.
  std::optional<uint16_t> FixedPayloadType;
  RtpIoSyncParams SyncParams;          // NoSync, Bez6

  // Bytes one RTP payload may hold: 1420 up to protocol version 2; PCM 1420 over UDP, one packet
  // length of audio over a pipe; Opus the parameters' largest encoded frame; compressed PCM one
  // frame plus its 2-byte header, at most 1420 over UDP or the parameters' largest frame over a
  // pipe; G.726 1420; anything else 1460. A pipe stream without a packet length, and an Opus or
  // compressed-PCM format without its parameters, give 1420.
  uint64_t GetMaxPayloadLength() const noexcept;
  // Sample frames in one RTP frame: Opus by its frame duration, compressed PCM by its frame
  // length, otherwise by the packet length; none without those (and none for an Opus frame size
  // that names no duration).
  std::optional<uint64_t> GetFrameSamples() const noexcept;
  // "[<format>], transport=UDP|TCP, protocol=<n>, sync=[<scheme>:<resampler>]", followed by
  // ", rtp_frame=[<n>ms]" when the packet length is set.
  std::wstring ToString() const;
};

}  // namespace Network
