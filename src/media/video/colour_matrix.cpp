#include "media/video/colour_matrix.h"

#include <atomic>
#include <cmath>
#include <new>

#include "media/impl/library_steps.h"

namespace media {
namespace {

constexpr int32_t kFixedOne = 65536;
constexpr int32_t kFixedLevels = 255 * kFixedOne;

struct StandardMatrices {
  YCbCrColourMatrix matrices[4] = {
      {0.299, 0.114, false},
      {0.2126, 0.0722, false},
      {0.2627, 0.0593, false},
      {0.299, 0.114, true},
  };
};

constinit std::atomic<StandardMatrices*> g_matrices{nullptr};

// A scaled element truncated toward zero, except that a product a rounding error short of a
// whole number counts as that number: the full range's inverse luma element, exactly 1, comes
// out of the adjugate a last bit short of it.
int32_t ToFixed(double scaled) noexcept {
  constexpr double kRoundingError = 1e-6;
  return static_cast<int32_t>(scaled + std::copysign(kRoundingError, scaled));
}

}  // namespace

YCbCrColourMatrix::YCbCrColourMatrix(double kr, double kb, bool fullRange) noexcept
    : Kr(kr),
      Kb(kb),
      BlackOffset(fullRange ? 0 : 16),
      LumaRange(fullRange ? 255 : 219),
      ChromaRange(fullRange ? 255 : 224),
      Forward{},
      Inverse{},
      ForwardFixed{},
      InverseFixed{} {
  const double kg = 1.0 - kr - kb;
  const double e = 1.0 / (2.0 * (1.0 - kb));
  const double f = 1.0 / (2.0 * (1.0 - kr));
  const double forward[3][3] = {{kr, kg, kb}, {-kr * e, -kg * e, 0.5}, {0.5, -kg * f, -kb * f}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) Forward[r][c] = forward[r][c];
  }
  const double(&m)[3][3] = Forward;
  // cofactor[r][c]: the determinant of the 2 x 2 minor without row r and column c, signed.
  double cofactor[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3;
      const int r2 = (r + 2) % 3;
      const int c1 = (c + 1) % 3;
      const int c2 = (c + 2) % 3;
      cofactor[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    }
  }
  const double determinant = m[0][0] * cofactor[0][0] + m[0][1] * cofactor[0][1] + m[0][2] * cofactor[0][2];
  if (determinant != 0.0) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) Inverse[r][c] = cofactor[c][r] / determinant;
    }
  }
  // The scales stay in floating point: an integer scale would lose up to one unit of an element.
  const double ranges[3] = {static_cast<double>(LumaRange), static_cast<double>(ChromaRange),
                            static_cast<double>(ChromaRange)};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      ForwardFixed[r][c] = ToFixed(Forward[r][c] * ranges[r] * kFixedOne / 255.0);
      InverseFixed[r][c] = ToFixed(Inverse[r][c] * kFixedLevels / ranges[c]);
    }
  }
}

namespace impl {
void StartColourMatrices() noexcept {
  if (g_matrices.load() == nullptr) g_matrices.store(new (std::nothrow) StandardMatrices());
}
void StopColourMatrices() noexcept { delete g_matrices.exchange(nullptr); }
}  // namespace impl

const YCbCrColourMatrix* GetColourMatrix(ColourMatrixKind kind) noexcept {
  const StandardMatrices* standard = g_matrices.load();
  return standard != nullptr ? &standard->matrices[static_cast<int>(kind)] : nullptr;
}

}  // namespace media
