/*
 * Builds a constant table with the plane and component layout of each raw codec type and looks
 * rows up by the type's number. Small constexpr builders cover the recurring layouts, so a table
 * row states only what differs. The row order has to follow the numeric codec types, because the
 * lookup indexes directly and does not search.
 */
#include "media/video/pixel_format_descriptor.h"

namespace media {
namespace {

using C = PlaneComponent;
using S = ChromaSubsampling;
using A = PlaneArrangement;

// The trailing 1 is the line alignment in bytes, which adds no padding at the end of a line.
constexpr PixelPlaneDescriptor Plane(C content, int32_t bytes, int32_t horizontal, int32_t vertical) {
  return {content, bytes, horizontal, vertical, 1};
}

constexpr PixelComponentDescriptor Part(C component, int32_t plane, int32_t offset, int32_t size = 1) {
  return {component, plane, offset, size};
}

// Three planes of one byte per sample, the chroma planes divided as given.
constexpr PixelFormatDescriptor Planar(S subsampling, int32_t horizontal, int32_t vertical) {
  return {subsampling,
          A::Planar,
          3,
          3,
          {Plane(C::Y, 1, 1, 1), Plane(C::Cb, 1, horizontal, vertical), Plane(C::Cr, 1, horizontal, vertical), {}},
          {Part(C::Y, 0, 0), Part(C::Cb, 1, 0), Part(C::Cr, 2, 0), {}}};
}

// A luma plane and one plane of interleaved chroma pairs in the given order.
constexpr PixelFormatDescriptor SemiPlanar(int32_t cbOffset, int32_t crOffset) {
  // A chroma element is a two-byte pair, and the offsets say which byte is which: (0, 1) puts Cb
  // first, (1, 0) puts Cr first. The component records stay in the order Y, Cb, Cr either way.
  return {S::Cs420,
          A::Planar,
          2,
          3,
          {Plane(C::Y, 1, 1, 1), Plane(C::CbCr, 2, 2, 2), {}, {}},
          {Part(C::Y, 0, 0), Part(C::Cb, 1, cbOffset), Part(C::Cr, 1, crOffset), {}}};
}

constexpr PixelFormatDescriptor Packed(int32_t bytes, PixelComponentDescriptor first, PixelComponentDescriptor second,
                                       PixelComponentDescriptor third, PixelComponentDescriptor fourth = {}) {
  // The byte count doubles as the component count, since each component takes one byte: 3 without
  // alpha, 4 with it.
  return {S::Undefined, A::Single, 1, bytes, {Plane(C::RGB, bytes, 1, 1), {}, {}, {}}, {first, second, third, fourth}};
}

// Indexed by codec type 0 to 12; row 0 is all zero.
constexpr std::array<PixelFormatDescriptor, 13> kDescriptors = {{
    {},
    Packed(3, Part(C::B, 0, 0), Part(C::G, 0, 1), Part(C::R, 0, 2)),
    Packed(3, Part(C::R, 0, 0), Part(C::G, 0, 1), Part(C::B, 0, 2)),
    Packed(4, Part(C::B, 0, 0), Part(C::G, 0, 1), Part(C::R, 0, 2), Part(C::A, 0, 3)),
    Packed(4, Part(C::R, 0, 0), Part(C::G, 0, 1), Part(C::B, 0, 2), Part(C::A, 0, 3)),
    Planar(S::Cs444, 1, 1),
    {S::Cs422, A::Single, 1, 1, {Plane(C::YCbCrY, 4, 2, 1), {}, {}, {}}, {Part(C::YCbCrY, 0, 0, 4), {}, {}, {}}},
    Planar(S::Cs422, 2, 1),
    Planar(S::Cs420, 2, 2),
    Planar(S::Cs411, 4, 1),
    Planar(S::Cs410, 4, 2),
    SemiPlanar(0, 1),
    SemiPlanar(1, 0),
}};

constexpr PixelFormatDescriptor kNone{};

}  // namespace

const PixelFormatDescriptor& GetPixelFormatDescriptor(VideoCodecType type) noexcept {
  // The raw check is what keeps the index within the 13 rows, so a new raw type needs its row in
  // the table as well.
  return IsRawVideoCodecType(type) ? kDescriptors[static_cast<size_t>(ToInt(type))] : kNone;
}

}  // namespace media
