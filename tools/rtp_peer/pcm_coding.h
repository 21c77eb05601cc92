#pragma once
// PCM samples in RTP payloads: least significant byte first, except 24-bit samples at protocol
// versions 0 and 1, which are most significant byte first. Integer samples scale by 2^(bits-1)
// with rounding and clamping; float samples are IEEE 754 single precision.

#include <cstddef>
#include <cstdint>

#include "stream_format.h"

namespace rtp_peer {

// True when the stream's 24-bit samples go most significant byte first.
inline bool Msb24(const StreamFormat& format) { return format.protocolVersion <= 1; }

// `count` samples of a PCM codec into `out` (count × BytesPerSample bytes).
void EncodeSamples(Codec codec, bool msb24, const float* samples, size_t count, uint8_t* out);
void DecodeSamples(Codec codec, bool msb24, const uint8_t* in, size_t count, float* samples);

// A PCM payload of interleaved frames; 0 frames when the size is not a whole number of frames.
size_t PcmPayloadFrames(const StreamFormat& format, size_t payloadBytes);

}  // namespace rtp_peer
