/*
 * Moves the channels chosen by a mask, converting sample type and layout on the way. Each public
 * function fixes a direction and the two layouts, then goes through Checked or, for planar to
 * planar, PlanarMember; ScatterSamplesByChannelMask does its own type checks. All paths end in
 * Move, which reduces the mask to a channel selection and calls the gather or scatter routine. The
 * paths differ mainly in when an unsupported source type is reported, so changing a function's
 * path can change its result.
 */
#include <optional>

#include "convert/impl/masked_move.h"
#include "convert/channels/mask_gather.h"
#include "convert/channels/mask_scatter.h"
#include "convert/sample_format.h"

namespace convert {
namespace {

using F = SampleFormat;
using impl::BlockLayout;
// Layout shorthands for the calls below, where the destination's layout precedes the source's.
constexpr BlockLayout kI = BlockLayout::Interleaved;
constexpr BlockLayout kP = BlockLayout::Planar;

// Selects the routine Move calls; the argument list is the same for both.
enum class Direction { Gather, Scatter };

void Move(Direction direction, void* dst, F dstFormat, BlockLayout dstLayout, const void* src, F srcFormat,
          BlockLayout srcLayout, uint64_t frames, uint32_t channels, uint32_t mask) noexcept {
  // Mask bits at or above the channel count drop out: with 4 channels, mask 0b10110 keeps bits 1
  // and 2, so the count is 2 and bit 4 is ignored.
  const impl::ChannelSelection selection = impl::SelectChannels(channels, mask);
  // Returns without touching either buffer. Move reports nothing, so its callers decide whether an
  // empty move counts as success.
  if (frames == 0 || selection.count == 0) return;
  if (direction == Direction::Gather) {
    impl::GatherMasked(dst, dstFormat, dstLayout, src, srcFormat, srcLayout, frames, channels, selection);
  } else {
    impl::ScatterMasked(dst, dstFormat, dstLayout, src, srcFormat, srcLayout, frames, channels, selection);
  }
}

// Both types must be supported.
bool Checked(Direction direction, void* dst, std::optional<F> dstFormat, BlockLayout dstLayout, const void* src,
             std::optional<F> srcFormat, BlockLayout srcLayout, uint64_t frames, uint32_t channels,
             uint32_t mask) noexcept {
  // Tested before Move looks at the frames or the mask, so an unsupported type gives false even
  // when nothing would be moved.
  if (!dstFormat || !srcFormat) return false;
  Move(direction, dst, *dstFormat, dstLayout, src, *srcFormat, srcLayout, frames, channels, mask);
  return true;
}

// Planar to planar: nothing to do is success whatever the source type.
bool PlanarMember(Direction direction, void* dst, std::optional<F> dstFormat, const void* src, int32_t srcBits,
                  bool srcFloat, uint64_t frames, uint32_t channels, uint32_t mask) noexcept {
  if (!dstFormat) return false;
  // The selection is worked out here and again in Move, because the answer is needed before the
  // source type may be judged.
  if (frames == 0 || impl::SelectChannels(channels, mask).count == 0) return true;
  // Resolved only once there is work to do. With zero frames, a supported destination and an
  // unsupported source, this function has already returned true where Checked returns false.
  const std::optional<F> srcFormat = ToSampleFormat(srcBits, srcFloat);
  if (!srcFormat) return false;
  Move(direction, dst, *dstFormat, kP, src, *srcFormat, kP, frames, channels, mask);
  return true;
}

}  // namespace

// Gather within interleaved data: with 6 channels and mask 0b101, each 6-sample source frame
// becomes a 2-sample frame holding channels 0 and 2.
bool ConvertSamplesByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, uint64_t frames,
                                 uint32_t channels, uint32_t mask, int32_t srcBits, bool srcFloat) noexcept {
  return Checked(Direction::Gather, dst, ToSampleFormat(dstBits, dstFloat), kI, src, ToSampleFormat(srcBits, srcFloat),
                 kI, frames, channels, mask);
}

// The planes written follow the order of the selected channels, not their numbers: with mask
// 0b1010, channel 1 goes to the first plane and channel 3 to the second.
bool ConvertInterleavedToPlanarByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                             uint64_t frames, uint32_t channels, uint32_t mask,
                                             int32_t srcBits, bool srcFloat) noexcept {
  return Checked(Direction::Gather, dst, ToSampleFormat(dstBits, dstFloat), kP, src, ToSampleFormat(srcBits, srcFloat),
                 kI, frames, channels, mask);
}

// `channels` counts the planes in the source, including those the mask leaves out; the frames
// written hold only the selected ones.
bool ConvertPlanarToInterleavedByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                             uint64_t frames, uint32_t channels, uint32_t mask,
                                             int32_t srcBits, bool srcFloat) noexcept {
  return Checked(Direction::Gather, dst, ToSampleFormat(dstBits, dstFloat), kI, src, ToSampleFormat(srcBits, srcFloat),
                 kP, frames, channels, mask);
}

// Goes through PlanarMember, so an empty selection succeeds even with an unsupported source type.
bool ConvertPlanarByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, uint64_t frames,
                                uint32_t channels, uint32_t mask, int32_t srcBits, bool srcFloat) noexcept {
  return PlanarMember(Direction::Gather, dst, ToSampleFormat(dstBits, dstFloat), src, srcBits, srcFloat, frames,
                      channels, mask);
}

// The destination type is fixed and supported, so false can only come from the source type, and it
// does so even for zero frames.
bool ConvertSamplesByChannelMaskToFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                                          uint32_t mask, int32_t srcBits, bool srcFloat) noexcept {
  return Checked(Direction::Gather, dst, F::Float32, kI, src, ToSampleFormat(srcBits, srcFloat), kI, frames, channels,
                 mask);
}

bool ConvertInterleavedToPlanarByChannelMaskToFloat32(float* dst, const void* src, uint64_t frames,
                                                      uint32_t channels, uint32_t mask, int32_t srcBits,
                                                      bool srcFloat) noexcept {
  return Checked(Direction::Gather, dst, F::Float32, kP, src, ToSampleFormat(srcBits, srcFloat), kI, frames, channels,
                 mask);
}

bool ConvertPlanarToInterleavedByChannelMaskToFloat32(float* dst, const void* src, uint64_t frames,
                                                      uint32_t channels, uint32_t mask, int32_t srcBits,
                                                      bool srcFloat) noexcept {
  return Checked(Direction::Gather, dst, F::Float32, kI, src, ToSampleFormat(srcBits, srcFloat), kP, frames, channels,
                 mask);
}

// False needs both an unsupported source type and something to move, as the destination always
// passes.
bool ConvertPlanarByChannelMaskToFloat32(float* dst, const void* src, uint64_t frames, uint32_t channels,
                                         uint32_t mask, int32_t srcBits, bool srcFloat) noexcept {
  return PlanarMember(Direction::Gather, dst, F::Float32, src, srcBits, srcFloat, frames, channels, mask);
}

// Handles the types itself instead of using Checked, because the two are treated differently: only
// the destination's can make the call fail.
bool ScatterSamplesByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, uint64_t frames,
                                 uint32_t channels, uint32_t mask, int32_t srcBits, bool srcFloat) noexcept {
  const std::optional<F> dstFormat = ToSampleFormat(dstBits, dstFloat);
  if (!dstFormat) return false;
  // An unsupported source type writes nothing and is not reported.
  if (const std::optional<F> srcFormat = ToSampleFormat(srcBits, srcFloat)) {
    Move(Direction::Scatter, dst, *dstFormat, kI, src, *srcFormat, kI, frames, channels, mask);
  }
  // True therefore confirms only the destination type, not that samples were written.
  return true;
}

// Unlike ScatterSamplesByChannelMask, this one returns false for an unsupported source type, since
// it goes through Checked.
bool ScatterInterleavedToPlanarByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                             uint64_t frames, uint32_t channels, uint32_t mask,
                                             int32_t srcBits, bool srcFloat) noexcept {
  return Checked(Direction::Scatter, dst, ToSampleFormat(dstBits, dstFloat), kP, src,
                 ToSampleFormat(srcBits, srcFloat), kI, frames, channels, mask);
}

bool ScatterPlanarToInterleavedByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src,
                                             uint64_t frames, uint32_t channels, uint32_t mask,
                                             int32_t srcBits, bool srcFloat) noexcept {
  return Checked(Direction::Scatter, dst, ToSampleFormat(dstBits, dstFloat), kI, src,
                 ToSampleFormat(srcBits, srcFloat), kP, frames, channels, mask);
}

// The third treatment among the scatters: an unsupported source type is reported, but only when
// there are frames and selected channels to move.
bool ScatterPlanarByChannelMask(void* dst, int32_t dstBits, bool dstFloat, const void* src, uint64_t frames,
                                uint32_t channels, uint32_t mask, int32_t srcBits, bool srcFloat) noexcept {
  return PlanarMember(Direction::Scatter, dst, ToSampleFormat(dstBits, dstFloat), src, srcBits, srcFloat, frames,
                      channels, mask);
}

}  // namespace convert
