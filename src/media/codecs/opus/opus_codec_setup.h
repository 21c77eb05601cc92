#pragma once
// What the Opus encoder and decoder check alike before they create a codec: the format, its
// parameters (a default multistream layout filled in for three or more channels without one),
// and the bounds on frame duration and encoded length.

#include <cstdint>

namespace media {

class AudioFormat;
class OpusAudioCodecParameters;

// The format's Opus parameters when the format is a valid OPUS format at a rate Opus codes at
// (8, 12, 16, 24 or 48 kHz) whose parameters pass their check, whose frame size has a duration of at most one second and whose MaxEncodedLength
// is within the packet limit; null otherwise. Three or more channels without streams and mapping
// get one mono stream per channel, written into the format's own parameter object.
OpusAudioCodecParameters* PrepareOpusParameters(const AudioFormat& format);

// Samples per channel of one frame at the rate: duration x (rate / 1000) / 1000.
uint64_t GetOpusFrameSamples(const OpusAudioCodecParameters& parameters, uint32_t sampleRate) noexcept;

}  // namespace media
