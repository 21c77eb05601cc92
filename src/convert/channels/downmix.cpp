/*
 * Averages the channels of each interleaved frame into one float sample. DownmixToMono checks the
 * types, sends a single channel to the plain run conversion, and otherwise picks the kernel
 * compiled for the source and destination pair.
 */
#include "convert/channels/downmix.h"

#include <optional>

#include "convert/impl/sample_rule.h"
#include "convert/sample_run.h"

namespace convert {
namespace {

using F = SampleFormat;

// A source sample in the accumulator's type T: integers by their integer value, floats rounded
// to T.
template <typename T, F S>
inline T AccumulatorValue(const uint8_t* p) noexcept {
  if constexpr (impl::kIsFloat<S>) {
    return static_cast<T>(impl::LoadFloat<S>(p));
  } else {
    return static_cast<T>(impl::LoadInt<S>(p));
  }
}

template <F D, F S>
void DownmixKernel(void* dst, const void* src, uint64_t frames, uint32_t channels) noexcept {
  using T = impl::FloatOf<D>;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  T unit = 1;
  if constexpr (!impl::kIsFloat<S>) unit = static_cast<T>(1.0 / static_cast<double>(int64_t{1} << (impl::kBits<S> - 1)));
  // One factor both normalises and averages. For 16-bit stereo it is 1/32768/2 = 1/65536, so
  // samples 16384 and 8192 sum to 24576 and give 0.375.
  const T scale = unit / static_cast<T>(channels);
  constexpr uint64_t kIn = impl::kBytes<S>;
  for (uint64_t f = 0; f < frames; ++f, d += sizeof(T)) {
    // Starting from channel 0 needs at least one channel; the caller has already returned for
    // zero.
    T sum = AccumulatorValue<T, S>(s);
    for (uint32_t c = 1; c < channels; ++c) sum += AccumulatorValue<T, S>(s + c * kIn);
    s += channels * kIn;
    impl::StoreFloat<D>(d, sum * scale);
  }
}

}  // namespace

bool DownmixToMono(void* dst, int32_t dstBits, bool dstFloat, const void* src, int32_t srcBits, bool srcFloat,
                   uint64_t frames, uint32_t channels) noexcept {
  const std::optional<F> dstFormat = ToSampleFormat(dstBits, dstFloat);
  // Integer destinations are refused here, as the kernel accumulates and stores in the
  // destination's float type.
  if (!dstFormat || !IsFloatFormat(*dstFormat)) return false;
  const std::optional<F> srcFormat = ToSampleFormat(srcBits, srcFloat);
  if (!srcFormat) return false;
  if (channels == 0 || frames == 0) return true;
  if (channels == 1) {
    ConvertSampleRun(dst, *dstFormat, src, *srcFormat, frames);
    return true;
  }
  // Turns the run-time source format into a template argument, so the kernel's loops hold no
  // format tests.
  impl::WithFormat(*srcFormat, [&]<F S>() {
    if (*dstFormat == F::Float32) {
      DownmixKernel<F::Float32, S>(dst, src, frames, channels);
    } else {
      DownmixKernel<F::Float64, S>(dst, src, frames, channels);
    }
  });
  return true;
}

}  // namespace convert
