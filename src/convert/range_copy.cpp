/*
 * Copies a range of frames between two blocks that may differ in sample format, layout, channel
 * count and length. Arguments are checked first, then the frame count is cut to what both sides
 * hold. The channels common to both sides take the widest contiguous path that fits, or else one
 * strided conversion each. Destination channels without a source are silenced, and the number of
 * frames written is returned, 0 for rejected input.
 */
#include "convert/range_copy.h"

#include <algorithm>
#include <optional>

#include "convert/impl/strided.h"
#include "convert/channels/layout_convert.h"
#include "convert/sample_run.h"

namespace convert {
namespace {

constexpr int32_t kInterleaved = 1;
constexpr int32_t kPlanar = 0;

// One side of the copy, positioned at its start frame.
struct Side {
  bool interleaved;
  uint64_t start;
  uint64_t frames;
  uint32_t channels;

  // Sample index of channel c at the start frame, and the step between frames.
  uint64_t First(uint32_t c) const { return interleaved ? start * channels + c : c * frames + start; }
  uint64_t Stride() const { return interleaved ? channels : 1; }
};

}  // namespace

uint64_t ConvertSamplesRange(void* dst, int32_t dstBits, bool dstFloat, uint64_t dstStart, uint64_t dstFrames,
                             uint32_t dstChannels, int32_t dstLayout, const void* src, int32_t srcBits,
                             bool srcFloat, uint64_t srcStart, uint64_t srcFrames, uint32_t srcChannels,
                             int32_t srcLayout, uint64_t requestedFrames) noexcept {
  const std::optional<SampleFormat> dstFormat = ToSampleFormat(dstBits, dstFloat);
  const std::optional<SampleFormat> srcFormat = ToSampleFormat(srcBits, srcFloat);
  if (!dstFormat || !srcFormat) return 0;
  // This check has to precede the subtractions below, which are unsigned and would wrap for a
  // start beyond the end.
  if (dstStart >= dstFrames || srcStart >= srcFrames) return 0;
  const auto validLayout = [](int32_t layout) { return layout == kInterleaved || layout == kPlanar; };
  if (!validLayout(dstLayout) || !validLayout(srcLayout)) return 0;
  // For example, 100 requested frames with 54 left in the destination and 40 in the source give
  // 40.
  const uint64_t n = std::min({requestedFrames, dstFrames - dstStart, srcFrames - srcStart});
  if (n == 0 || dstChannels == 0 || srcChannels == 0) return 0;

  const Side d{dstLayout == kInterleaved, dstStart, dstFrames, dstChannels};
  const Side s{srcLayout == kInterleaved, srcStart, srcFrames, srcChannels};
  const uint32_t common = std::min(dstChannels, srcChannels);

  if (d.interleaved && s.interleaved && dstChannels == srcChannels) {
    // Both ranges are one contiguous run.
    ConvertSampleRun(impl::SampleAt(dst, *dstFormat, d.First(0)), *dstFormat, impl::SampleAt(src, *srcFormat, s.First(0)),
                     *srcFormat, n * common);
  } else if (!d.interleaved && !s.interleaved && dstStart == 0 && srcStart == 0 && n == dstFrames && n == srcFrames) {
    // Whole planes on both sides: the copied planes are one run.
    ConvertSampleRun(dst, *dstFormat, src, *srcFormat, n * common);
  } else if (!d.interleaved && s.interleaved && dstStart == 0 && n == dstFrames && srcChannels <= dstChannels) {
    // Whole destination planes from consecutive interleaved frames: the whole-block layout change.
    ConvertInterleavedToPlanarPair(dst, *dstFormat, impl::SampleAt(src, *srcFormat, s.First(0)), *srcFormat, n,
                                   srcChannels);
  } else if (d.interleaved && !s.interleaved && srcStart == 0 && n == srcFrames && dstChannels <= srcChannels) {
    // Mirror case: whole source planes into consecutive interleaved frames. Only n is passed, so
    // it must equal the plane length. The destination can't have more channels than the source, as
    // its frames are written without gaps.
    ConvertPlanarToInterleavedPair(impl::SampleAt(dst, *dstFormat, d.First(0)), *dstFormat, src, *srcFormat, n,
                                   dstChannels);
  } else {
    // Partial planes or unequal channel counts: each common channel is converted by itself, from
    // its own first sample and stride.
    const impl::StridedFn convert = impl::GetStridedConverter(*dstFormat, *srcFormat);
    for (uint32_t c = 0; c < common; ++c) {
      convert(impl::SampleAt(dst, *dstFormat, d.First(c)), d.Stride(), impl::SampleAt(src, *srcFormat, s.First(c)),
              s.Stride(), n);
    }
  }
  // Only the n copied frames are silenced, not the whole channel. From 2 source channels to 6,
  // this covers channels 2..5.
  for (uint32_t c = common; c < dstChannels; ++c) {
    impl::FillSilence(impl::SampleAt(dst, *dstFormat, d.First(c)), *dstFormat, d.Stride(), n);
  }
  return n;
}

}  // namespace convert
