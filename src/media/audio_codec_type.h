#pragma once
// The codec types that name audio data throughout the program, with their classification and
// their names (the text form in JSON and in format texts). Light header: the sample-conversion
// callers include it.

#include <cstdint>
#include <string_view>

namespace media {

// PCM types encode width, integer or float, byte order (M: most significant byte first) and
// layout (P: planar) in one value.
enum class AudioCodecType : int32_t {
  Undefined = 0,
  PCM8FixedU = 1,
  PCM8FixedUP = 2,
  PCM16Fixed = 3,
  PCM16FixedM = 4,
  PCM16FixedP = 5,
  PCM16FixedPM = 6,
  PCM24Fixed = 7,
  PCM24FixedM = 8,
  PCM24FixedP = 9,
  PCM24FixedPM = 10,
  PCM32Fixed = 11,
  PCM32FixedM = 12,
  PCM32FixedP = 13,
  PCM32FixedPM = 14,
  PCM32Float = 15,
  PCM32FloatM = 16,
  PCM32FloatP = 17,
  PCM32FloatPM = 18,
  PCM64Float = 19,
  PCM64FloatM = 20,
  PCM64FloatP = 21,
  PCM64FloatPM = 22,
  MP2 = 23,
  MP3 = 24,
  AAC = 25,
  AC3 = 26,
  OPUS = 27,
  CompressedPCM = 28,
  G726 = 29,
  AC_OTHER = 30,
};

constexpr int32_t ToInt(AudioCodecType type) noexcept { return static_cast<int32_t>(type); }

constexpr bool IsPcmAudioCodecType(AudioCodecType type) noexcept {
  return ToInt(type) >= 1 && ToInt(type) <= 22;
}
constexpr bool IsPcmFloatAudioCodecType(AudioCodecType type) noexcept {
  return ToInt(type) >= 15 && ToInt(type) <= 22;
}
constexpr bool IsCompressedAudioCodecType(AudioCodecType type) noexcept {
  return ToInt(type) >= 23 && ToInt(type) <= 30;
}
constexpr bool IsValidAudioCodecType(AudioCodecType type) noexcept {
  return ToInt(type) >= 1 && ToInt(type) <= 30;
}
// 8-bit types have no MSB-first form, so the two layouts do not alternate evenly from type 1.
constexpr bool IsPcmInterleavedAudioCodecType(AudioCodecType type) noexcept {
  const int32_t t = ToInt(type);
  return t == 1 || (t >= 3 && t <= 22 && ((t - 3) & 2) == 0);
}
constexpr bool IsPcmPlanarAudioCodecType(AudioCodecType type) noexcept {
  return IsPcmAudioCodecType(type) && !IsPcmInterleavedAudioCodecType(type);
}

// The least-significant-byte-first PCM types of 16 bits and more (3, 5, ..., 21).
constexpr bool IsLsbFirstPcmCodecType(AudioCodecType type) noexcept {
  const int32_t t = ToInt(type);
  return t >= 3 && t <= 21 && (t & 1) == 1;
}
// A most-significant-byte-first PCM type (4, 6, ..., 22) becomes its least-significant-byte-first
// twin, the type one below; every other value stays.
constexpr AudioCodecType ToLsbFirstCodecType(AudioCodecType type) noexcept {
  const int32_t t = ToInt(type);
  return t >= 4 && t <= 22 && (t & 1) == 0 ? static_cast<AudioCodecType>(t - 1) : type;
}

// The float type a processing chain converts PCM into: 8-, 16- and 24-bit interleaved LSB-first
// integers and PCM32Float give PCM32Float, every other value PCM64Float.
constexpr AudioCodecType GetProcessingFloatCodecType(AudioCodecType type) noexcept {
  switch (type) {
    case AudioCodecType::PCM8FixedU:
    case AudioCodecType::PCM16Fixed:
    case AudioCodecType::PCM24Fixed:
    case AudioCodecType::PCM32Float:
      return AudioCodecType::PCM32Float;
    default:
      return AudioCodecType::PCM64Float;
  }
}

// The type's name; the empty text for a value without a name; "Undefined" for every value while
// the media library is not started. The text is static and NUL-terminated.
std::wstring_view GetAudioCodecTypeName(AudioCodecType type) noexcept;
// The type whose name equals `name` exactly (case-sensitive); Undefined when none does or the
// media library is not started.
AudioCodecType GetAudioCodecTypeByName(std::wstring_view name) noexcept;

}  // namespace media
