/*
 * Models audio buffers and their sample arithmetic in the plainest way, one sample at a time. A
 * Block keeps its samples as bytes, interleaved or planar, and finds each through At, so filling
 * and resizing need not know the layout. Conversion, mixing and downmixing work on pointers to
 * single samples or frames, and samples are read and written with memcpy because a byte address
 * need not be aligned for its type.
 */
#include "support/buffer_model.h"

#include <cstring>

#include "convert/sample_run.h"

namespace media::differential {

uint32_t Bits(SampleFormat format) { return convert::BytesPerSample(format) * 8; }

bool IsFloat(SampleFormat format) { return convert::IsFloatFormat(format); }

// The pair must name an existing format, such as 24 bits and not float; the result is dereferenced
// without a check.
SampleFormat FormatOf(uint32_t bits, bool isFloat) { return *convert::ToSampleFormat(static_cast<int32_t>(bits), isFloat); }

AudioCodecType CodecTypeOf(SampleFormat format, bool planar) {
  using T = AudioCodecType;
  switch (format) {
    case SampleFormat::UInt8: return planar ? T::PCM8FixedUP : T::PCM8FixedU;
    case SampleFormat::Int16: return planar ? T::PCM16FixedP : T::PCM16Fixed;
    case SampleFormat::Int24: return planar ? T::PCM24FixedP : T::PCM24Fixed;
    case SampleFormat::Int32: return planar ? T::PCM32FixedP : T::PCM32Fixed;
    case SampleFormat::Float32: return planar ? T::PCM32FloatP : T::PCM32Float;
    case SampleFormat::Float64: return planar ? T::PCM64FloatP : T::PCM64Float;
  }
  return T::Undefined;
}

Block::Block(SampleFormat format_, bool planar_, uint32_t channels_, uint64_t frames_, uint8_t fill)
    : format(format_), planar(planar_), channels(channels_), frames(frames_),
      bytes(frames_ * channels_ * convert::BytesPerSample(format_), fill) {}

uint8_t* Block::At(uint32_t channel, uint64_t frame) {
  // With 2 channels of 100 frames, frame 3 of channel 1 is sample 103 in planar layout and sample
  // 7 in interleaved.
  const uint64_t index = planar ? channel * frames + frame : frame * channels + channel;
  return bytes.data() + index * SampleBytes();
}

const uint8_t* Block::At(uint32_t channel, uint64_t frame) const { return const_cast<Block*>(this)->At(channel, frame); }

void Block::Randomise(std::mt19937_64& random) {
  // The range goes beyond full scale so that conversions to integers also meet values they have to
  // clip.
  std::uniform_real_distribution<double> value(-1.5, 1.5);
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint64_t f = 0; f < frames; ++f) {
      uint8_t* sample = At(c, f);
      if (!IsFloat(format)) {
        // Any bit pattern is a valid integer sample, so random bits cover the whole range,
        // extremes included.
        const uint64_t bits = random();
        std::memcpy(sample, &bits, SampleBytes());
        continue;
      }
      // Three picks in 16 give exactly 0, 1 or -1, edge values that the random range would hardly
      // ever hit.
      const uint64_t pick = random() % 16;
      const double v = pick == 0 ? 0.0 : pick == 1 ? 1.0 : pick == 2 ? -1.0 : value(random);
      if (format == SampleFormat::Float32) {
        const float single = static_cast<float>(v);
        std::memcpy(sample, &single, 4);
      } else {
        std::memcpy(sample, &v, 8);
      }
    }
  }
}

void Block::Resize(uint64_t newFrames) {
  // Samples are copied one by one into a new block because a planar layout shifts with the length:
  // going from 4 to 6 frames, channel 1 moves from sample 4 to sample 6. Frames past the new
  // length are dropped, added ones are silent.
  Block resized(format, planar, channels, newFrames);
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint64_t f = 0; f < newFrames; ++f) {
      if (f < frames) std::memcpy(resized.At(c, f), At(c, f), SampleBytes());
      else resized.Silence(c, f);
    }
  }
  *this = std::move(resized);
}

void Block::Silence(uint32_t channel, uint64_t frame) {
  std::memset(At(channel, frame), convert::SilenceByte(format), SampleBytes());
}

void ConvertSample(uint8_t* dst, SampleFormat dstFormat, const uint8_t* src, SampleFormat srcFormat) {
  convert::ConvertSampleReference(dst, dstFormat, src, srcFormat);
}

namespace {

double LoadFloat(const uint8_t* p, SampleFormat format) {
  if (format == SampleFormat::Float32) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

void StoreFloat(uint8_t* p, SampleFormat format, double v) {
  if (format == SampleFormat::Float32) {
    const float single = static_cast<float>(v);
    std::memcpy(p, &single, 4);
  } else {
    std::memcpy(p, &v, 8);
  }
}

// An integer sample's integer value (unsigned 8-bit enters as byte - 128).
int32_t LoadInt(const uint8_t* p, SampleFormat format) {
  switch (format) {
    case SampleFormat::UInt8: return static_cast<int32_t>(p[0]) - 128;
    case SampleFormat::Int16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case SampleFormat::Int24: {
      // The bytes go into the top of the word so that the shift back extends the sign: FF FF FF
      // becomes 0xFFFFFF00 and then -1.
      const uint32_t u = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                         static_cast<uint32_t>(p[2]) << 24;
      return static_cast<int32_t>(u) >> 8;
    }
    // Meant for Int32; callers send float formats to LoadFloat.
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Averages one interleaved frame, with the sum and the scaling done in T. The precision is part of
// the result, so DownmixFrame picks T by the destination format.
template <typename T>
void DownmixIn(uint8_t* dst, SampleFormat dstFormat, const uint8_t* src, SampleFormat srcFormat, uint32_t channels) {
  const uint32_t bytes = convert::BytesPerSample(srcFormat);
  auto value = [&](uint32_t c) {
    const uint8_t* p = src + c * bytes;
    return IsFloat(srcFormat) ? static_cast<T>(LoadFloat(p, srcFormat)) : static_cast<T>(LoadInt(p, srcFormat));
  };
  T unit = 1;
  if (!IsFloat(srcFormat)) unit = static_cast<T>(1.0 / static_cast<double>(int64_t{1} << (Bits(srcFormat) - 1)));
  T sum = value(0);
  for (uint32_t c = 1; c < channels; ++c) sum += value(c);
  // Integers are summed unscaled and scaled once at the end. For 16-bit stereo with 16384 and 0
  // that is 16384 * (1/32768 / 2) = 0.25.
  StoreFloat(dst, dstFormat, sum * (unit / static_cast<T>(channels)));
}

}  // namespace

void MixSample(uint8_t* dst, SampleFormat dstFormat, const uint8_t* src, SampleFormat srcFormat, double dstGain,
               double srcGain) {
  double source = 0;
  if (!IsFloat(srcFormat)) {
    source = LoadInt(src, srcFormat) / static_cast<double>(int64_t{1} << (Bits(srcFormat) - 1));
  } else if (dstFormat == SampleFormat::Float32) {
    // A 64-bit source is rounded to single precision before the gain is applied, while the mix
    // itself runs in double.
    source = static_cast<float>(LoadFloat(src, srcFormat));
  } else {
    source = LoadFloat(src, srcFormat);
  }
  // The destination is both input and output and must be a float format, since StoreFloat writes 8
  // bytes for anything but Float32. The sum is not clipped.
  StoreFloat(dst, dstFormat, LoadFloat(dst, dstFormat) * dstGain + source * srcGain);
}

void DownmixFrame(uint8_t* dst, SampleFormat dstFormat, const uint8_t* src, SampleFormat srcFormat,
                  uint32_t channels) {
  // A single channel is a plain conversion, which can also write integer formats; with more
  // channels the destination must be float.
  if (channels == 1) {
    ConvertSample(dst, dstFormat, src, srcFormat);
  } else if (dstFormat == SampleFormat::Float32) {
    DownmixIn<float>(dst, dstFormat, src, srcFormat, channels);
  } else {
    DownmixIn<double>(dst, dstFormat, src, srcFormat, channels);
  }
}

}  // namespace media::differential
