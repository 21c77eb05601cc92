/*
 * Overwrites parts of a sample block with the silent byte of its type. The two channel functions
 * resolve the type, then share one worker that walks the mask and fills each selected channel with
 * the stride its layout needs. The two frame functions skip that type check: they derive a byte
 * width, clip the range to the block and use memset, which works because all bytes of a silent
 * sample are equal.
 */
#include "convert/silence.h"

#include <cstring>
#include <optional>

#include "convert/impl/masked_move.h"
#include "convert/impl/strided.h"
#include "convert/sample_format.h"

namespace convert {
namespace {

using impl::BlockLayout;

bool SilenceChannels(void* block, std::optional<SampleFormat> format, BlockLayout layout, uint64_t frames,
                     uint32_t channels, uint32_t mask) noexcept {
  if (!format) return false;
  if (frames == 0 || channels == 0) return true;
  const uint32_t selected = impl::LimitMask(channels, mask);
  if (selected == 0) return true;
  // With every channel selected the layout no longer matters and the block is one contiguous run:
  // 2 channels of 480 frames become 960 samples at stride 1. Above 32 channels the mask cannot
  // name them all, so this path is closed.
  if (channels <= 32 && static_cast<uint32_t>(__builtin_popcount(selected)) == channels) {
    impl::FillSilence(block, *format, 1, frames * channels);
    return true;
  }
  // Each pass clears the lowest set bit, so a mask of 0b101 visits channel 0, then channel 2.
  for (uint32_t bits = selected; bits != 0; bits &= bits - 1) {
    const auto c = static_cast<uint64_t>(__builtin_ctz(bits));
    if (layout == BlockLayout::Interleaved) {
      impl::FillSilence(impl::SampleAt(block, *format, c), *format, channels, frames);
    } else {
      impl::FillSilence(impl::SampleAt(block, *format, c * frames), *format, 1, frames);
    }
  }
  return true;
}

// Byte value and width of a silent sample for the frame functions, which do not validate types.
struct SilentSample {
  uint8_t value;
  uint64_t bytes;
};

// Whole bytes only: a width below 8 bits, zero or negative gives 0 bytes, which both frame
// functions take as nothing to do.
SilentSample SilentSampleOf(int32_t bits, bool isFloat) noexcept {
  const bool unsigned8 = bits == 8 && !isFloat;
  return {unsigned8 ? uint8_t{0x80} : uint8_t{0}, bits > 0 ? static_cast<uint64_t>(bits / 8) : 0};
}

}  // namespace

bool SilenceInterleavedChannels(void* block, int32_t bits, bool isFloat, uint64_t frames, uint32_t channels,
                                uint32_t mask) noexcept {
  return SilenceChannels(block, ToSampleFormat(bits, isFloat), BlockLayout::Interleaved, frames, channels, mask);
}

bool SilencePlanarChannels(void* block, int32_t bits, bool isFloat, uint64_t frames, uint32_t channels,
                           uint32_t mask) noexcept {
  return SilenceChannels(block, ToSampleFormat(bits, isFloat), BlockLayout::Planar, frames, channels, mask);
}

void SilenceInterleavedFrames(void* block, int32_t bits, bool isFloat, uint64_t firstFrame, uint64_t count,
                              uint64_t frames, uint32_t channels) noexcept {
  const SilentSample sample = SilentSampleOf(bits, isFloat);
  if (firstFrame >= frames || sample.bytes == 0 || channels == 0) return;
  // The subtraction cannot wrap, as firstFrame is below frames here, and comparing this way avoids
  // firstFrame + count, which could. With 100 frames, start 90 and count 50, n is 10.
  const uint64_t n = count < frames - firstFrame ? count : frames - firstFrame;
  if (n == 0) return;
  std::memset(static_cast<uint8_t*>(block) + firstFrame * channels * sample.bytes, sample.value,
              n * channels * sample.bytes);
}

void SilencePlanarFrames(void* block, int32_t bits, bool isFloat, uint64_t firstFrame, uint64_t count,
                         uint64_t frames, uint32_t channels) noexcept {
  const SilentSample sample = SilentSampleOf(bits, isFloat);
  if (firstFrame >= frames || sample.bytes == 0 || channels == 0) return;
  const uint64_t n = count < frames - firstFrame ? count : frames - firstFrame;
  if (n == 0) return;
  auto* bytes = static_cast<uint8_t*>(block);
  // This holds only when firstFrame is 0, so the planes are filled end to end without gaps.
  if (n == frames) {
    std::memset(bytes, sample.value, frames * channels * sample.bytes);
    return;
  }
  for (uint32_t c = 0; c < channels; ++c) {
    // Skips c whole planes, then the leading frames: for 16-bit samples and 100 frames per plane,
    // frame 10 of channel 1 starts at byte 220.
    std::memset(bytes + (c * frames + firstFrame) * sample.bytes, sample.value, n * sample.bytes);
  }
}

}  // namespace convert
