#pragma once
// PCM payloads of RTP audio packets: the 12-byte header, then whole frames of the stream's sample
// width, least significant byte first (a stream whose format is MSB-first is written in its
// LSB-first twin), interleaved frame by frame or planar channel by channel. At protocol versions
// 0 and 1 interleaved 3-byte samples go most significant byte first. Any thread; a packet is
// filled by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "media/audio_format.h"
#include "net/packet.h"
#include "net/packet_pool.h"

namespace Network {

// The codec type the payload of a PCM stream is written in.
media::AudioCodecType PcmPayloadCodecType(const media::AudioFormat& format) noexcept;

// Whether each 3-byte sample of the stream's payload is exchanged to most significant byte first:
// interleaved 3-byte samples at protocol version 0 or 1.
bool PcmPayloadSwapsSampleBytes(const media::AudioFormat& format, int32_t protocolVersion) noexcept;

// A packet with room for `payloadBytes`, from `pool` when one is given (grown when the pool's are
// smaller): the header initialised (version 2, the rest 0) with the payload type; the payload
// empty.
PacketPtr CreateRtpAudioPacket(uint8_t payloadType, size_t payloadBytes, PacketPool* pool = nullptr);

// Appends `size` bytes of whole LSB-first frames to the packet; with `swapSampleBytes` the first
// and third byte of every 3-byte sample appended by this call are exchanged, so a sample is
// exchanged exactly once however many calls fill the packet.
void AppendPcmFrames(Packet& packet, const uint8_t* frames, size_t size, bool swapSampleBytes);

// The frames of a PCM payload of `payloadBytes`; none when it is not a whole number of frames
// (such a packet yields no audio) or the frame size is 0.
std::optional<size_t> PcmPayloadFrames(size_t payloadBytes, uint32_t channels, uint32_t bytesPerSample) noexcept;

}  // namespace Network
