/*
 * Adds a compact source block onto chosen channels of an interleaved float block, with a gain on
 * each side. The public function checks the run-time types and turns them into template arguments,
 * the kernel walks the frames, and a per-sample helper reads, sums and writes back. The
 * destination is therefore an input as well and must hold initialised samples before the call.
 */
#include "convert/channels/mix.h"

#include <optional>

#include "convert/impl/masked_move.h"
#include "convert/impl/sample_rule.h"

namespace convert {
namespace {

using F = SampleFormat;

// The value a source sample adds, in double; a 64-bit float source mixed into a 32-bit float
// destination is rounded to float first.
template <F D, F S>
inline double SourceValue(const uint8_t* p) noexcept {
  if constexpr (!impl::kIsFloat<S>) {
    return impl::IntToFloat<S, double>(impl::LoadInt<S>(p));
  } else if constexpr (D == F::Float32) {
    return static_cast<float>(impl::LoadFloat<S>(p));
  } else {
    return impl::LoadFloat<S>(p);
  }
}

// The old destination value is read even when dstGain is 0, and a NaN or infinity there times 0 is
// still NaN, so a zero gain does not replace a clear.
template <F D, F S>
inline void MixOne(uint8_t* d, const uint8_t* s, double dstGain, double srcGain) noexcept {
  using T = impl::FloatOf<D>;
  const double mixed = static_cast<double>(impl::LoadFloat<D>(d)) * dstGain + SourceValue<D, S>(s) * srcGain;
  impl::StoreFloat<D>(d, static_cast<T>(mixed));
}

template <F D, F S>
void MixKernel(void* dst, const void* src, uint64_t frames, uint32_t channels, const impl::ChannelSelection& selection,
               double dstGain, double srcGain) noexcept {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // With all channels selected, source and destination have the same layout, so one flat run over
  // frames x channels samples does.
  if (selection.full) {
    const uint64_t total = frames * channels;
    for (uint64_t i = 0; i < total; ++i) MixOne<D, S>(d + i * impl::kBytes<D>, s + i * impl::kBytes<S>, dstGain, srcGain);
    return;
  }
  for (uint64_t f = 0; f < frames; ++f) {
    uint8_t* frame = d + f * channels * impl::kBytes<D>;
    for (uint32_t c = 0; c < channels; ++c) {
      if ((selection.mask >> c & 1u) == 0) continue;
      MixOne<D, S>(frame + c * impl::kBytes<D>, s, dstGain, srcGain);
      // The source advances just for selected channels: with 4 channels and mask 0b1010, frame 0
      // takes source samples 0 and 1 into channels 1 and 3, and frame 1 starts at source sample 2.
      s += impl::kBytes<S>;
    }
  }
}

}  // namespace

bool MixSamplesByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, int32_t srcBits,
                             bool srcFloat, uint64_t frames, uint32_t channels, uint32_t mask, double dstGain,
                             double srcGain) noexcept {
  const std::optional<F> dstFormat = ToSampleFormat(dstBits, dstFloat);
  if (!dstFormat || !IsFloatFormat(*dstFormat)) return false;
  const std::optional<F> srcFormat = ToSampleFormat(srcBits, srcFloat);
  const impl::ChannelSelection selection = impl::SelectChannels(channels, mask);
  // The destination type was refused above with false; an unsupported source gives true here,
  // before srcFormat is dereferenced below.
  if (!srcFormat || frames == 0 || selection.count == 0) return true;
  impl::WithFormat(*srcFormat, [&]<F S>() {
    if (*dstFormat == F::Float32) {
      MixKernel<F::Float32, S>(dst, src, frames, channels, selection, dstGain, srcGain);
    } else {
      // The float check above leaves 64-bit float as the sole remaining destination.
      MixKernel<F::Float64, S>(dst, src, frames, channels, selection, dstGain, srcGain);
    }
  });
  return true;
}

}  // namespace convert
