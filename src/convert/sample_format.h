#pragma once
// The six PCM sample types the conversion kernels handle, decoded once per call from the
// (bits per sample, float flag) pair that callers pass. Constant data; any thread.

#include <cstdint>
#include <optional>

namespace convert {

// Little-endian storage throughout; 24-bit samples are packed in 3 bytes.
enum class SampleFormat : uint8_t {
  UInt8,    // offset binary, 128 is silence
  Int16,
  Int24,
  Int32,
  Float32,  // full scale +-1.0
  Float64,
};

inline constexpr int kSampleFormatCount = 6;

// The format of a (bits, float) pair; nothing for every unsupported pair.
constexpr std::optional<SampleFormat> ToSampleFormat(int32_t bits, bool isFloat) noexcept {
  if (isFloat) {
    if (bits == 32) return SampleFormat::Float32;
    if (bits == 64) return SampleFormat::Float64;
    return std::nullopt;
  }
  switch (bits) {
    case 8: return SampleFormat::UInt8;
    case 16: return SampleFormat::Int16;
    case 24: return SampleFormat::Int24;
    case 32: return SampleFormat::Int32;
    default: return std::nullopt;
  }
}

constexpr uint32_t BytesPerSample(SampleFormat format) noexcept {
  constexpr uint32_t kBytes[kSampleFormatCount] = {1, 2, 3, 4, 4, 8};
  return kBytes[static_cast<int>(format)];
}

constexpr bool IsFloatFormat(SampleFormat format) noexcept {
  return format == SampleFormat::Float32 || format == SampleFormat::Float64;
}

// The byte every byte of a silent sample holds: 0x80 for unsigned 8-bit, zero otherwise.
constexpr uint8_t SilenceByte(SampleFormat format) noexcept {
  return format == SampleFormat::UInt8 ? 0x80 : 0x00;
}

}  // namespace convert
