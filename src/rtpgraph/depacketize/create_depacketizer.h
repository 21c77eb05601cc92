#pragma once
// The depacketizer for one received packet, by its payload type and the stream's codec type.

#include <memory>

#include "media/codecs/audio_stream_decoder_sync.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer.h"

namespace Network {

class Packet;

// Payload type 81 or 82, or a stream with a fixed payload type: the compressed depacketizer
// when the stream is compressed. Payload type 72, 74, 80 or 84 to 127 on a PCM stream: the PCM
// depacketizer. Otherwise, and for a packet shorter than its header, none. `payloadFormat` is
// RtpPayloadFormat of the stream format (or null); the packet must outlive the depacketizer.
std::unique_ptr<IRtpAudioDepacketizer> CreateDepacketizer(Packet& packet, const RtpIoInfo& setup,
                                                          const media::AudioStreamDecoderSyncPtr& decoder,
                                                          const media::AudioFormatPtr& payloadFormat = nullptr);

}  // namespace Network
