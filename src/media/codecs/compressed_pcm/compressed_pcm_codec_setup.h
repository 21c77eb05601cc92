#pragma once
// What the compressed-PCM encoder and decoder check alike before they start: the format, its
// parameters, and the bounds on frame length and encoded length.

#include <cstdint>

namespace media {

class AudioFormat;
class CompressedPcmAudioCodecParameters;

// The format's parameters when it is a valid CompressedPCM format whose parameters pass their
// check, with a frame length of 1 to 1000 ms and MaxEncodedLength within the packet limit; null
// otherwise.
const CompressedPcmAudioCodecParameters* CheckCompressedPcmFormat(const AudioFormat& format);

// Samples per channel of one frame: rate x FrameLengthMs / 1000.
uint64_t GetCompressedPcmFrameSamples(const CompressedPcmAudioCodecParameters& parameters,
                                      uint32_t sampleRate) noexcept;

}  // namespace media
