#pragma once
// Stream records and packets for the receive-side tests: PCM, Opus, compressed-PCM and G.726
// stream records, datagrams as owned packets, and encoded frames from the RTP test peer.

#include <cstdint>
#include <vector>

#include "media/audio_format.h"
#include "net/packet.h"
#include "protocol/stream/rtp_io_info.h"

namespace rtp_graph_test {

// A PCM stream record of that sample type at protocol version `version`.
Network::RtpIoInfo PcmStream(media::AudioCodecType type, uint32_t channels, int32_t version = 5,
                             uint32_t rate = 48000, uint32_t packetMs = 10);
// An Opus stream with frames of `frameMs` (10 or 20).
Network::RtpIoInfo OpusStream(uint32_t channels, uint32_t frameMs = 20, uint32_t rate = 48000);
// A compressed-PCM stream of 16-bit frames of `frameMs`.
Network::RtpIoInfo CompressedPcmStream(uint32_t channels, uint32_t frameMs = 20, uint32_t rate = 48000);
Network::RtpIoInfo G726Stream();

// A packet: the 12-byte header (version 2, `payloadType`, sequence number, timestamp) and the
// payload bytes.
Network::PacketPtr MakeRtpPacket(uint8_t payloadType, const std::vector<uint8_t>& payload, uint16_t sequence = 0,
                                 uint32_t timestamp = 0);
Network::PacketPtr ToPacket(const std::vector<uint8_t>& datagram);

// One Opus frame of a 1 kHz tone of `frameMs`, encoded by the test peer.
std::vector<uint8_t> EncodeOpusFrame(uint32_t channels, uint32_t frameMs, uint32_t rate = 48000);

}  // namespace rtp_graph_test
