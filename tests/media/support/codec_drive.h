#pragma once
// Drives the synchronous encoders and decoders the way the RTP media graph does (one frame per
// Encode, one packet per Decode) and measures tones in what comes out.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_decoder_sync.h"
#include "media/codecs/audio_stream_encoder_sync.h"

namespace test_support {

using Packet = std::vector<uint8_t>;

// A PCM buffer of `type` holding the interleaved float samples converted.
media::AudioBufferPtr MakePcmBuffer(media::AudioCodecType type, uint32_t rate, uint32_t channels,
                                    const std::vector<float>& interleaved);

// Encodes `input` in slices of `sliceFrames` (the last may be shorter), each copied into a buffer
// of its own and encoded with one Encode call; every frame the callback delivers becomes a packet. `encodedFrames` gets the sum of the
// results.
std::vector<Packet> EncodeInSlices(media::IAudioStreamEncoderSync& encoder, media::AudioBuffer& input,
                                   uint64_t sliceFrames, uint64_t* encodedFrames = nullptr);

// Decodes the packets one after another into one buffer of `outputType` (an empty packet is a
// lost one), each at the end of what came before; `room` frames are made available at the end
// before each Decode for decoders that write only into frames that exist.
media::AudioBufferPtr DecodeAll(media::IAudioStreamDecoderSync& decoder, const std::vector<Packet>& packets,
                                media::AudioCodecType outputType, uint32_t rate, uint32_t channels, uint64_t room);

// An output packet for Encode or Decode holding `bytes`.
std::shared_ptr<media::AlignedMemoryBuffer> MakePacket(const Packet& bytes);

// The interleaved float samples of a PCM buffer.
std::vector<float> ReadFloats(const media::AudioBuffer& buffer);

// Power of the `frequency` component (Goertzel) in channel `channel` of interleaved samples,
// frames start .. start + count - 1, normalised so that a full-scale sine gives 0.5.
double TonePower(const std::vector<float>& samples, uint32_t channels, uint32_t channel, double frequency,
                 uint32_t rate, size_t start, size_t count);

// SNR in dB of `test` against `reference` from sample `skip` on (over the shorter length).
double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, size_t skip);

// Two tones and a little noise at 8 kHz, amplitude about 0.5.
std::vector<float> SpeechLike(size_t samples);

// G.726 at 8 kHz mono in frames of 20 ms.
inline constexpr uint32_t kG726Frame = 160;
media::AudioFormat G726Format(int32_t bitrate, int32_t packing, uint32_t frameSamples);
// A mono signal through the G.726 encoder (input converted to `inputType` first), frame by
// frame, and packets through the decoder into `outputType`.
std::vector<Packet> EncodeG726(const media::AudioFormat& format, const std::vector<float>& signal,
                               media::AudioCodecType inputType);
std::vector<float> DecodeG726(const media::AudioFormat& format, const std::vector<Packet>& packets,
                              media::AudioCodecType outputType);

// The frequency of a tone from its rising zero crossings (interpolated) over frames start ..
// start + count - 1.
double ZeroCrossingFrequency(const std::vector<float>& samples, uint32_t channels, uint32_t channel, uint32_t rate,
                             size_t start, size_t count);

}  // namespace test_support
