#pragma once
// The YCbCr colour conversion matrices of the video formats: RGB to (Y, Cb, Cr) and back, in
// floating point and in 16.16 fixed point scaled to the range's levels. The four standard ones
// exist while the media library runs; read-only, any thread.

#include <cstdint>

namespace media {

struct YCbCrColourMatrix {
  // Limited range: Y in 16 to 235, Cb and Cr in 16 to 240; full range: 0 to 255.
  YCbCrColourMatrix(double kr, double kb, bool fullRange) noexcept;

  double Kr;
  double Kb;
  int32_t BlackOffset;  // 16 limited, 0 full
  int32_t LumaRange;    // 219 limited, 255 full
  int32_t ChromaRange;  // 224 limited, 255 full
  // Rows Y, Cb, Cr over the columns R, G, B.
  double Forward[3][3];
  // The forward matrix inverted; all zero when it has no inverse.
  double Inverse[3][3];
  // Forward rows scaled by their range x 65536 / 255 (luma range for Y, chroma range for Cb and
  // Cr), each product truncated toward zero.
  int32_t ForwardFixed[3][3];
  // Inverse columns scaled by 16711680 (255 x 65536) / their range, each product truncated
  // toward zero.
  int32_t InverseFixed[3][3];
};

enum class ColourMatrixKind {
  BT601 = 0,   // Kr 0.299, Kb 0.114, limited range
  BT709 = 1,   // Kr 0.2126, Kb 0.0722, limited range
  BT2020 = 2,  // Kr 0.2627, Kb 0.0593, limited range
  JPEG = 3,    // Kr 0.299, Kb 0.114, full range
};

// The standard matrix; null while the media library is not started.
const YCbCrColourMatrix* GetColourMatrix(ColourMatrixKind kind) noexcept;

}  // namespace media
