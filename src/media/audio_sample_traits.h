#pragma once
// Per PCM codec type: sample width, integer or float, layout and byte order. Constant data,
// readable from any thread at any time (also before the media library starts).

#include <array>
#include <cstdint>

#include "media/audio_codec_type.h"

namespace media {

// 8-bit samples are unsigned with 128 as zero; 16-, 24- and 32-bit integers are signed (24-bit
// packed in 3 bytes); floats are IEEE single or double with full scale 1.0.
struct AudioSampleTraits {
  uint32_t BitsPerSample = 0;
  uint32_t BytesPerSample = 0;
  bool IsFloat = false;
  bool IsPlanar = false;
  bool IsMsbFirst = false;

  constexpr bool operator==(const AudioSampleTraits&) const = default;
};

namespace impl {
// Indexed by codec type 0 to 22; row 0 (Undefined) is all zero.
inline constexpr std::array<AudioSampleTraits, 23> kAudioSampleTraits = {{
    {0, 0, false, false, false},  // Undefined
    {8, 1, false, false, false},  // PCM8FixedU
    {8, 1, false, true, false},   // PCM8FixedUP
    {16, 2, false, false, false}, // PCM16Fixed
    {16, 2, false, false, true},  // PCM16FixedM
    {16, 2, false, true, false},  // PCM16FixedP
    {16, 2, false, true, true},   // PCM16FixedPM
    {24, 3, false, false, false}, // PCM24Fixed
    {24, 3, false, false, true},  // PCM24FixedM
    {24, 3, false, true, false},  // PCM24FixedP
    {24, 3, false, true, true},   // PCM24FixedPM
    {32, 4, false, false, false}, // PCM32Fixed
    {32, 4, false, false, true},  // PCM32FixedM
    {32, 4, false, true, false},  // PCM32FixedP
    {32, 4, false, true, true},   // PCM32FixedPM
    {32, 4, true, false, false},  // PCM32Float
    {32, 4, true, false, true},   // PCM32FloatM
    {32, 4, true, true, false},   // PCM32FloatP
    {32, 4, true, true, true},    // PCM32FloatPM
    {64, 8, true, false, false},  // PCM64Float
    {64, 8, true, false, true},   // PCM64FloatM
    {64, 8, true, true, false},   // PCM64FloatP
    {64, 8, true, true, true},    // PCM64FloatPM
}};
}  // namespace impl

// The row of a codec type; compressed and invalid types give the all-zero row.
constexpr const AudioSampleTraits& GetAudioSampleTraits(AudioCodecType type) noexcept {
  const int32_t t = ToInt(type);
  return impl::kAudioSampleTraits[t >= 0 && t < 23 ? t : 0];
}

// The first PCM type whose row equals `traits` in all five fields; Undefined when none does.
constexpr AudioCodecType FindPcmCodecType(const AudioSampleTraits& traits) noexcept {
  for (int32_t t = 1; t < 23; ++t) {
    if (impl::kAudioSampleTraits[t] == traits) return static_cast<AudioCodecType>(t);
  }
  return AudioCodecType::Undefined;
}

// A float type's precision in bits, counted as an integer type's width (a 32-bit float: 24).
constexpr uint32_t GetEffectiveBits(AudioCodecType type) noexcept {
  const AudioSampleTraits& traits = GetAudioSampleTraits(type);
  return traits.IsFloat ? traits.BitsPerSample - 8 : traits.BitsPerSample;
}

}  // namespace media
