#pragma once
// The vocabulary of video formats: codec types (raw pixel formats and compressed codecs), colour
// spaces, chroma subsampling, plane contents and plane arrangements, with their names (the text
// form in JSON and in format texts). Name lookups follow the media library's rules: before
// start-up every name reads "Undefined", a value without a name reads as the empty text, and a
// name not in the table reads as 0.

#include <cstdint>
#include <string_view>

namespace media {

enum class VideoCodecType : int32_t {
  Undefined = 0,
  BGR24 = 1,
  RGB24 = 2,
  BGRA32 = 3,
  RGBA32 = 4,
  YUV444P = 5,
  YUYV422 = 6,
  YUV422P = 7,
  YUV420P = 8,
  YUV411P = 9,
  YUV410P = 10,
  YUV420NV12 = 11,
  YUV420NV21 = 12,
  MPEG2 = 13,
  MPEG4P2 = 14,
  H264AVC = 15,
  H265HEVC = 16,
  VC_OTHER = 17,
};

enum class VideoColorSpace : int32_t {
  Undefined = 0,
  RGB = 1,
  BT_601 = 2,
  BT_709 = 3,
  BT_2020 = 4,
  FCC = 5,
  SMPTE240 = 6,
  JPEG = 7,
};

enum class ChromaSubsampling : int32_t {
  Undefined = 0,
  Cs444 = 1,
  Cs422 = 2,
  Cs420 = 3,
  Cs411 = 4,
  Cs410 = 5,
};

// What a plane or a component holds.
enum class PlaneComponent : int32_t {
  Unused = 0,
  A = 1,
  Y = 2,
  Cb = 3,
  Cr = 4,
  CbCr = 5,
  YCbCrY = 6,
  R = 7,
  G = 8,
  B = 9,
  RGB = 10,
  RGBA = 11,
};

enum class PlaneArrangement : int32_t {
  Unused = 0,
  Single = 1,
  TwoLines = 2,
  Planar = 3,
};

constexpr int32_t ToInt(VideoCodecType type) noexcept { return static_cast<int32_t>(type); }

constexpr bool IsValidVideoCodecType(VideoCodecType type) noexcept { return ToInt(type) >= 1 && ToInt(type) <= 17; }
constexpr bool IsRawVideoCodecType(VideoCodecType type) noexcept { return ToInt(type) >= 1 && ToInt(type) <= 12; }
constexpr bool IsRgbVideoCodecType(VideoCodecType type) noexcept { return ToInt(type) >= 1 && ToInt(type) <= 4; }
constexpr bool IsYuvVideoCodecType(VideoCodecType type) noexcept { return ToInt(type) >= 5 && ToInt(type) <= 12; }
constexpr bool IsCompressedVideoCodecType(VideoCodecType type) noexcept {
  return ToInt(type) >= 13 && ToInt(type) <= 17;
}

// Each name is static and NUL-terminated.
std::wstring_view GetVideoCodecTypeName(VideoCodecType type) noexcept;
VideoCodecType GetVideoCodecTypeByName(std::wstring_view name) noexcept;
std::wstring_view GetVideoColorSpaceName(VideoColorSpace space) noexcept;
VideoColorSpace GetVideoColorSpaceByName(std::wstring_view name) noexcept;
std::wstring_view GetChromaSubsamplingName(ChromaSubsampling subsampling) noexcept;
ChromaSubsampling GetChromaSubsamplingByName(std::wstring_view name) noexcept;
std::wstring_view GetPlaneComponentName(PlaneComponent component) noexcept;
PlaneComponent GetPlaneComponentByName(std::wstring_view name) noexcept;
std::wstring_view GetPlaneArrangementName(PlaneArrangement arrangement) noexcept;
PlaneArrangement GetPlaneArrangementByName(std::wstring_view name) noexcept;

}  // namespace media
