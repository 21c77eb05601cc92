/*
 * Describes a video format and derives the memory layout of a raw frame from it. ComputePlanes
 * combines the codec type's pixel format descriptor with the picture size to get each plane's
 * dimensions, stride and bytes. The constructor does not call it, while FromJson does so once the
 * fields are read. The JSON form holds only the describing fields, so the geometry is worked out
 * anew after loading.
 */
#include "media/video/video_format.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "foundation/json/json_value.h"
#include "media/video/pixel_format_descriptor.h"

namespace media {
namespace {

// `value` rounded up to a multiple of `step` (at least 1); false when that does not fit.
template <typename T>
bool RoundUp(T value, uint64_t step, T& rounded) {
  // With step 2, 5 has remainder 1 and becomes 6. The sum is formed in 64 bits, so a 32-bit
  // 4294967295 becomes 4294967296 and is refused by the range check instead of wrapping to 0.
  const uint64_t remainder = value % step;
  const uint64_t result = remainder == 0 ? value : uint64_t{value} + (step - remainder);
  if (result > std::numeric_limits<T>::max()) return false;
  rounded = static_cast<T>(result);
  return true;
}

// Adding divisor - 1 before dividing could wrap for values near the top of the range; testing the
// remainder cannot.
uint32_t DivideUp(uint32_t value, uint32_t divisor) { return value / divisor + (value % divisor != 0 ? 1 : 0); }

// The frame rate in Hz as the text form writes it: the whole number for a base of one frame per
// 1/n s, else two significant digits with the decimal point shown.
std::wstring RateText(const TimeBase& rate) {
  // {1, 25} gives 25, while {1001, 30000} is about 29.97 and comes out as "30." with its point.
  // From about 100 Hz the two digits force an exponent: {1001, 120000} reads "1.2e+02". Num is not
  // 0 here because ToString asks IsValid first.
  if (rate.Num == 1) return std::to_wstring(rate.Den);
  char text[64];
  std::snprintf(text, sizeof text, "%#.2g", static_cast<double>(rate.Den) / rate.Num);
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

}  // namespace

VideoFormat::VideoFormat(VideoCodecType type, TimeBase frameRate, uint32_t width, uint32_t height,
                         VideoColorSpace colorSpace, CodecParametersPtr parameters) noexcept
    : MediaFormat(MediaType::Video),
      _codecType(type),
      _frameRate(frameRate),
      _width(width),
      _height(height),
      _colorSpace(colorSpace),
      _parameters(std::move(parameters)) {}

bool VideoFormat::IsValid() const noexcept {
  return _mediaType == MediaType::Video && IsValidVideoCodecType(_codecType) && _width != 0 && _height != 0 &&
         _frameRate.IsValid();
}

bool VideoFormat::IsRaw() const noexcept { return _mediaType == MediaType::Video && IsRawVideoCodecType(_codecType); }

bool VideoFormat::IsCompressed() const noexcept {
  return _mediaType == MediaType::Video && IsCompressedVideoCodecType(_codecType);
}

void VideoFormat::ComputePlanes() noexcept {
  // Cleared up front, so that each early return below leaves a format with no planes and a frame
  // size of 0, its width and height unchanged.
  _frameSize = 0;
  _planeCount = 0;
  _planes = {};
  if (!IsRaw() || _width == 0 || _height == 0) return;
  const PixelFormatDescriptor& descriptor = GetPixelFormatDescriptor(_codecType);
  const uint32_t count = static_cast<uint32_t>(std::clamp(descriptor.Planes, 0, 4));
  uint32_t horizontal = 1;
  uint32_t vertical = 1;
  for (uint32_t p = 0; p < count; ++p) {
    // The picture is rounded up to the largest divisor found in any plane, so that subsampled
    // planes cover it in whole elements. For 4:2:0, 641 x 481 becomes 642 x 482 and each chroma
    // plane 321 x 241.
    horizontal = std::max(horizontal, static_cast<uint32_t>(descriptor.Plane[p].HorizontalDivisor));
    vertical = std::max(vertical, static_cast<uint32_t>(descriptor.Plane[p].VerticalDivisor));
  }
  uint32_t width = 0;
  uint32_t height = 0;
  if (!RoundUp(_width, horizontal, width) || !RoundUp(_height, vertical, height)) return;
  std::array<VideoPlane, 4> planes{};
  uint64_t frameSize = 0;
  for (uint32_t p = 0; p < count; ++p) {
    const PixelPlaneDescriptor& plane = descriptor.Plane[p];
    VideoPlane& geometry = planes[p];
    geometry.Width = DivideUp(width, static_cast<uint32_t>(std::max(plane.HorizontalDivisor, 1)));
    geometry.Height = DivideUp(height, static_cast<uint32_t>(std::max(plane.VerticalDivisor, 1)));
    // The width counts elements, not pixels: packed 4:2:2 at 640 pixels has 320 elements of 4
    // bytes, a stride of 1280.
    uint64_t stride = uint64_t{geometry.Width} * static_cast<uint64_t>(plane.BytesPerElement);
    if (plane.LineAlignment > 1 && !RoundUp(stride, static_cast<uint64_t>(plane.LineAlignment), stride)) return;
    geometry.Stride = stride;
    // A planar 4:2:0 picture of 640 x 480 adds up to 307200 + 76800 + 76800 = 460800 bytes. An
    // overflow returns while the results are still in locals, so no partial layout is kept.
    if (__builtin_mul_overflow(stride, uint64_t{geometry.Height}, &geometry.Size) ||
        __builtin_add_overflow(frameSize, geometry.Size, &frameSize)) {
      return;
    }
  }
  // The rounded size replaces the given one, so the getters, ToString and ToJson report it from
  // here on.
  _width = width;
  _height = height;
  _planes = planes;
  _planeCount = count;
  _frameSize = frameSize;
}

std::wstring VideoFormat::ToString() const {
  std::wstring text(GetVideoCodecTypeName(_codecType));
  text += L" " + std::to_wstring(_width) + L"x" + std::to_wstring(_height) + L" ";
  text += _frameRate.IsValid() ? RateText(_frameRate) + L"Hz " : L"*invalid* FPS ";
  const PixelFormatDescriptor& descriptor = GetPixelFormatDescriptor(_codecType);
  const std::wstring planes =
      std::to_wstring(descriptor.Planes) + L"planes " + std::to_wstring(descriptor.Components) + L"components ";
  if (IsRgbVideoCodecType(_codecType)) {
    text += L"RGB raster " + planes;
  } else if (IsYuvVideoCodecType(_codecType)) {
    text += L"YUV raster ";
    text += GetChromaSubsamplingName(descriptor.Subsampling);
    text += L" ";
    text += GetVideoColorSpaceName(_colorSpace);
    text += L" ";
    text += GetPlaneArrangementName(descriptor.Arrangement);
    text += L" " + planes;
  } else if (IsCompressedVideoCodecType(_codecType) && _parameters) {
    const std::wstring parameters = _parameters->ToString();
    if (!parameters.empty()) text += L": " + parameters;
  }
  return text;
}

void VideoFormat::ToJson(JSON::Value& json) const {
  // Codec type and colour space are stored by name and looked up by name in FromJson, so changing
  // a name affects JSON already written.
  json[L"CodecType"].SetString(std::wstring(GetVideoCodecTypeName(_codecType)));
  _frameRate.ToJson(json[L"FrameRate"]);
  json[L"Width"].SetUInt32(_width);
  json[L"Height"].SetUInt32(_height);
  json[L"ColorsSp"].SetString(std::wstring(GetVideoColorSpaceName(_colorSpace)));
  if (_parameters) {
    JSON::Value& member = json[L"CodecPars"];
    member.MakeObject();
    _parameters->ToJson(member);
  }
}

bool VideoFormat::FromJson(const JSON::Value& json) {
  _codecType = GetVideoCodecTypeByName(json.GetWStringOr(L"CodecType", L"Undefined"));
  _frameRate = {};
  // A value that is not an object has no members at all.
  const JSON::Value* rate = json.GetType() == JSON::ValueType::Object ? json.FindMember(L"FrameRate") : nullptr;
  // A rate that is missing or malformed leaves the base cleared above. The function still returns
  // true, so it is IsValid that tells whether the fields make a usable format.
  if (rate != nullptr) _frameRate.FromJson(*rate);
  _width = json.GetUInt32Or(L"Width", 0);
  _height = json.GetUInt32Or(L"Height", 0);
  _colorSpace = GetVideoColorSpaceByName(json.GetWStringOr(L"ColorsSp", L"Undefined"));
  _parameters.reset();
  // Has to come last, since it reads the codec type, width and height set above and may round the
  // size up.
  ComputePlanes();
  return true;
}

VideoFormatPtr MakeSharedVideoFormatCopy(const VideoFormat& format) { return std::make_shared<VideoFormat>(format); }

}  // namespace media
