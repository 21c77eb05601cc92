#pragma once
// How each raw video codec type lays out a picture: its planes (what each holds, bytes per
// element, subsampling divisors, line alignment) and where each component lies in them. An
// element is one sample of a planar plane, one pixel of the RGB formats, two pixels (both lumas,
// one Cb and one Cr) of YUYV422 and a Cb Cr pair of the NV12 and NV21 chroma plane. Constant
// data, readable from any thread at any time.

#include <array>
#include <cstdint>

#include "media/video/video_types.h"

namespace media {

struct PixelPlaneDescriptor {
  PlaneComponent Content = PlaneComponent::Unused;
  int32_t BytesPerElement = 0;
  int32_t HorizontalDivisor = 0;
  int32_t VerticalDivisor = 0;
  int32_t LineAlignment = 0;  // bytes
};

struct PixelComponentDescriptor {
  PlaneComponent Component = PlaneComponent::Unused;
  int32_t Plane = 0;
  int32_t Offset = 0;  // bytes within the plane's element
  int32_t Size = 0;    // bytes
};

// Records beyond the format's planes and components are zero.
struct PixelFormatDescriptor {
  ChromaSubsampling Subsampling = ChromaSubsampling::Undefined;
  PlaneArrangement Arrangement = PlaneArrangement::Unused;
  int32_t Planes = 0;
  int32_t Components = 0;
  std::array<PixelPlaneDescriptor, 4> Plane{};
  std::array<PixelComponentDescriptor, 4> Component{};
};

// The descriptor of a raw codec type; every other value gives the all-zero descriptor.
const PixelFormatDescriptor& GetPixelFormatDescriptor(VideoCodecType type) noexcept;

}  // namespace media
