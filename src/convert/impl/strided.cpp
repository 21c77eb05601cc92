/*
 * Converts or silences samples that lie a fixed step apart, with strides counted in samples and
 * turned into bytes here. The converter comes from a compile-time table with one function per
 * ordered format pair, so the formats are resolved once per lookup, not per sample. Contiguous
 * conversions go to the active run kernels and the rest through the scalar sample rule.
 */
#include "convert/impl/strided.h"

#include <cstring>

#include "convert/impl/kernel_set.h"
#include "convert/impl/sample_rule.h"

namespace convert::impl {
namespace {

template <SampleFormat D, SampleFormat S>
void Strided(void* dst, uint64_t dstStride, const void* src, uint64_t srcStride, uint64_t count) noexcept {
  if (dstStride == 1 && srcStride == 1) {
    ActiveKernels().run[Index(D)][Index(S)](dst, src, count);
    return;
  }
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  const uint64_t dStep = dstStride * kBytes<D>;
  const uint64_t sStep = srcStride * kBytes<S>;
  for (uint64_t i = 0; i < count; ++i, d += dStep, s += sStep) ConvertSample<D, S>(d, s);
}

template <SampleFormat D, SampleFormat S>
struct StridedOf {
  static constexpr StridedFn kFn = &Strided<D, S>;
};

constexpr auto kStrided = MakePairTable<StridedFn, StridedOf>();

}  // namespace

StridedFn GetStridedConverter(SampleFormat dstFormat, SampleFormat srcFormat) noexcept {
  return kStrided.fn[Index(dstFormat)][Index(srcFormat)];
}

void FillSilence(void* dst, SampleFormat format, uint64_t stride, uint64_t count) noexcept {
  const uint32_t bytes = BytesPerSample(format);
  const uint8_t value = SilenceByte(format);
  auto* d = static_cast<uint8_t*>(dst);
  if (stride == 1) {
    // The fill can be a single memset because silence is one byte value repeated through the
    // sample.
    if (count != 0) std::memset(d, value, count * bytes);
    return;
  }
  for (uint64_t i = 0; i < count; ++i, d += stride * bytes) std::memset(d, value, bytes);
}

}  // namespace convert::impl
