/*
 * Rearranges whole blocks between interleaved and planar order while converting the sample type.
 * The bits-and-flag functions resolve their formats and pass through Entry, which refuses
 * unsupported types and calls one of the two Pair routines. These try the cheapest route first: a
 * plain run for one channel, a word transpose for equal 4-byte types, then a strided conversion
 * per channel.
 */
#include "convert/channels/layout_convert.h"

#include <optional>

#include "convert/impl/kernel_set.h"
#include "convert/impl/strided.h"
#include "convert/sample_run.h"

namespace convert {
namespace {

using F = SampleFormat;

// Identical 4-byte types only move words: the vectorised transposes do that.
bool IsWordMove(F dstFormat, F srcFormat) noexcept {
  // Equal formats alone are not enough: the word kernels move 4-byte units, so equal types of
  // another size take the strided route.
  return dstFormat == srcFormat && BytesPerSample(dstFormat) == 4;
}

template <bool kToPlanar>
bool Entry(void* dst, std::optional<F> dstFormat, const void* src, std::optional<F> srcFormat,
           uint64_t frames, uint32_t channels) noexcept {
  // Checked before the counts are looked at, so an unsupported type is reported even for an empty
  // block.
  if (!dstFormat || !srcFormat) return false;
  if constexpr (kToPlanar) {
    ConvertInterleavedToPlanarPair(dst, *dstFormat, src, *srcFormat, frames, channels);
  } else {
    ConvertPlanarToInterleavedPair(dst, *dstFormat, src, *srcFormat, frames, channels);
  }
  return true;
}

}  // namespace

void ConvertInterleavedToPlanarPair(void* dst, SampleFormat dstFormat, const void* src,
                                    SampleFormat srcFormat, uint64_t frames, uint32_t channels) noexcept {
  if (frames == 0 || channels == 0) return;
  // With one channel both layouts are the same sequence, so no strides are needed.
  if (channels == 1) return ConvertSampleRun(dst, dstFormat, src, srcFormat, frames);
  if (IsWordMove(dstFormat, srcFormat)) return impl::ActiveKernels().deinterleaveWords(dst, src, frames, channels);
  const impl::StridedFn convert = impl::GetStridedConverter(dstFormat, srcFormat);
  for (uint32_t c = 0; c < channels; ++c) {
    // With 2 channels and 4 frames, channel 1 reads source samples 1, 3, 5, 7 and fills
    // destination samples 4 to 7. The blocks must not overlap: writing the first plane in place
    // would overwrite later channels before they are read.
    convert(impl::SampleAt(dst, dstFormat, c * frames), 1, impl::SampleAt(src, srcFormat, c), channels, frames);
  }
}

void ConvertPlanarToInterleavedPair(void* dst, SampleFormat dstFormat, const void* src,
                                    SampleFormat srcFormat, uint64_t frames, uint32_t channels) noexcept {
  if (frames == 0 || channels == 0) return;
  if (channels == 1) return ConvertSampleRun(dst, dstFormat, src, srcFormat, frames);
  if (IsWordMove(dstFormat, srcFormat)) return impl::ActiveKernels().interleaveWords(dst, src, frames, channels);
  const impl::StridedFn convert = impl::GetStridedConverter(dstFormat, srcFormat);
  for (uint32_t c = 0; c < channels; ++c) {
    // With 3 channels and 4 frames, channel 2 reads source samples 8 to 11 and writes destination
    // samples 2, 5, 8 and 11. Each pass leaves the other channels' slots untouched, so the frames
    // are complete only after the last pass.
    convert(impl::SampleAt(dst, dstFormat, c), channels, impl::SampleAt(src, srcFormat, c * frames), 1, frames);
  }
}

bool ConvertInterleavedToPlanar(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                uint64_t frames, uint32_t channels, int32_t srcBits, bool srcFloat) noexcept {
  return Entry<true>(dst, ToSampleFormat(dstBits, dstFloat), src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

bool ConvertPlanarToInterleaved(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                uint64_t frames, uint32_t channels, int32_t srcBits, bool srcFloat) noexcept {
  return Entry<false>(dst, ToSampleFormat(dstBits, dstFloat), src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

// The destination type is fixed, so false can only mean an unsupported source type.
bool ConvertInterleavedToPlanarFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                                       int32_t srcBits, bool srcFloat) noexcept {
  return Entry<true>(dst, F::Float32, src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

bool ConvertFloat32InterleavedToPlanar(void* dst, int32_t dstBits, bool dstFloat, const float* src,
                                       uint64_t frames, uint32_t channels) noexcept {
  return Entry<true>(dst, ToSampleFormat(dstBits, dstFloat), src, F::Float32, frames, channels);
}

bool ConvertPlanarToInterleavedFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                                       int32_t srcBits, bool srcFloat) noexcept {
  return Entry<false>(dst, F::Float32, src, ToSampleFormat(srcBits, srcFloat), frames, channels);
}

// Here the source type is fixed and only the destination's can be refused.
bool ConvertFloat32PlanarToInterleaved(void* dst, int32_t dstBits, bool dstFloat, const float* src,
                                       uint64_t frames, uint32_t channels) noexcept {
  return Entry<false>(dst, ToSampleFormat(dstBits, dstFloat), src, F::Float32, frames, channels);
}

}  // namespace convert
