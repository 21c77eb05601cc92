#pragma once
// The packet renderer of a stream's codec: fragments are joined for Opus, G.726 and other
// encoded streams, timestamp gaps filled for compressed PCM; PCM, MP2, MP3, AAC and AC3 streams
// get none.

#include <cstdint>
#include <memory>

#include "protocol/stream/rtp_io_info.h"
#include "rtpgraph/render/rtp_audio_packet_renderer.h"

namespace Network {

// `reorderWindow` is the receiver's reorder window; twice it bounds the gaps filled.
std::unique_ptr<IRtpAudioPacketRenderer> CreatePacketRenderer(const RtpIoInfo& stream, uint32_t reorderWindow);

}  // namespace Network
