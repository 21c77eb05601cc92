#pragma once
// A naive model of audio buffer contents for differential tests: a block of samples of one type
// and layout, addressed sample by sample, converted one sample at a time by the conversion
// kernels' per-sample reference rule.

#include <cstdint>
#include <random>
#include <vector>

#include "convert/sample_format.h"
#include "media/audio_codec_type.h"

namespace media::differential {

using convert::SampleFormat;

inline constexpr SampleFormat kFormats[] = {SampleFormat::UInt8, SampleFormat::Int16,   SampleFormat::Int24,
                                            SampleFormat::Int32, SampleFormat::Float32, SampleFormat::Float64};

uint32_t Bits(SampleFormat format);
bool IsFloat(SampleFormat format);
SampleFormat FormatOf(uint32_t bits, bool isFloat);
AudioCodecType CodecTypeOf(SampleFormat format, bool planar);

// Frames x channels samples in one sample type and layout (planar: plane c at sample c x frames).
struct Block {
  SampleFormat format = SampleFormat::Int16;
  bool planar = false;
  uint32_t channels = 1;
  uint64_t frames = 0;
  std::vector<uint8_t> bytes;

  Block() = default;
  Block(SampleFormat format, bool planar, uint32_t channels, uint64_t frames, uint8_t fill = 0);

  uint32_t SampleBytes() const { return convert::BytesPerSample(format); }
  uint8_t* At(uint32_t channel, uint64_t frame);
  const uint8_t* At(uint32_t channel, uint64_t frame) const;
  // Each sample random: integers over their whole range, floats mostly within +-1.5 with exact
  // 0 and +-1 now and then.
  void Randomise(std::mt19937_64& random);
  // The same samples in `frames` frames: the first frames kept, new frames silent.
  void Resize(uint64_t newFrames);
  void Silence(uint32_t channel, uint64_t frame);
};

// One sample converted by the per-sample rule.
void ConvertSample(uint8_t* dst, SampleFormat dstFormat, const uint8_t* src, SampleFormat srcFormat);

// A float destination sample mixed as the buffer mixes: dst x dstGain + src x srcGain.
void MixSample(uint8_t* dst, SampleFormat dstFormat, const uint8_t* src, SampleFormat srcFormat, double dstGain,
               double srcGain);

// One frame of `channels` source samples averaged into a float destination sample.
void DownmixFrame(uint8_t* dst, SampleFormat dstFormat, const uint8_t* src, SampleFormat srcFormat,
                  uint32_t channels);

}  // namespace media::differential
