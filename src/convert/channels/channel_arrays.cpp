/*
 * Copies samples between per-channel arrays and one block, converting their type on the way. The
 * public functions turn bits and float flag into a sample format, describe the block's layout in a
 * BlockWalk and hand over to Write or Read. Those two fetch one strided converter for the format
 * pair and call it once per channel, so the layouts differ only in the first sample and the
 * stride.
 */
#include "convert/channels/channel_arrays.h"

#include <optional>

#include "convert/impl/strided.h"
#include "convert/sample_format.h"

namespace convert {
namespace {

using F = SampleFormat;

// Where channel c's samples sit in the block and how far apart, in samples.
struct BlockWalk {
  bool interleaved;
  uint64_t startFrame;
  uint32_t channels;
  // Used only for planar blocks; the interleaved callers pass 0.
  uint64_t framesPerPlane;

  // Example for channel 1 from frame 10: with 2 interleaved channels it is sample 10 x 2 + 1 = 21,
  // then every second one; with planes of 480 frames it is sample 480 + 10 = 490, then each
  // following one. The 64-bit operands keep the products from wrapping at 32 bits.
  uint64_t First(uint32_t c) const { return interleaved ? startFrame * channels + c : c * framesPerPlane + startFrame; }
  uint64_t Stride() const { return interleaved ? channels : 1; }
};

bool Write(void* block, std::optional<F> blockFormat, const BlockWalk& walk, const void* const* arrays,
           std::optional<F> arrayFormat, uint64_t arrayOffset, uint64_t count) noexcept {
  // Types are checked before the empty cases, so an unsupported type gives false even when there
  // is nothing to move.
  if (!blockFormat || !arrayFormat) return false;
  if (block == nullptr || arrays == nullptr || walk.channels == 0 || count == 0) return true;
  // The destination format comes first; here that is the block's.
  const impl::StridedFn convert = impl::GetStridedConverter(*blockFormat, *arrayFormat);
  for (uint32_t c = 0; c < walk.channels; ++c) {
    // Only this channel is skipped: the others keep their places in the block, because First
    // depends on the channel index and not on how many arrays were used.
    if (arrays[c] == nullptr) continue;
    convert(impl::SampleAt(block, *blockFormat, walk.First(c)), walk.Stride(),
            impl::SampleAt(arrays[c], *arrayFormat, arrayOffset), 1, count);
  }
  return true;
}

// P is void* or float*.
template <typename P>
bool Read(P const* arrays, std::optional<F> arrayFormat, uint64_t arrayOffset, const void* block,
          std::optional<F> blockFormat, const BlockWalk& walk, uint64_t count) noexcept {
  if (!blockFormat || !arrayFormat) return false;
  // As in Write, a null block or list is accepted as nothing to do, but only after both types have
  // passed.
  if (block == nullptr || arrays == nullptr || walk.channels == 0 || count == 0) return true;
  // The reverse of Write: the arrays' format is now the destination, and the stride of 1 moves to
  // the destination side.
  const impl::StridedFn convert = impl::GetStridedConverter(*arrayFormat, *blockFormat);
  for (uint32_t c = 0; c < walk.channels; ++c) {
    if (arrays[c] == nullptr) continue;
    convert(impl::SampleAt(arrays[c], *arrayFormat, arrayOffset), 1, impl::SampleAt(block, *blockFormat, walk.First(c)),
            walk.Stride(), count);
  }
  return true;
}

}  // namespace

bool WriteChannelsToInterleaved(void* block, int32_t blockBits, bool blockFloat, uint64_t startFrame,
                                const void* const* arrays, int32_t arrayBits, bool arrayFloat, uint64_t arrayOffset,
                                uint64_t count, uint32_t channels) noexcept {
  return Write(block, ToSampleFormat(blockBits, blockFloat), BlockWalk{true, startFrame, channels, 0}, arrays,
               ToSampleFormat(arrayBits, arrayFloat), arrayOffset, count);
}

// framesPerPlane is the distance between plane starts, not the amount written, so it may be larger
// than startFrame + count.
bool WriteChannelsToPlanar(void* block, int32_t blockBits, bool blockFloat, uint64_t startFrame,
                           const void* const* arrays, int32_t arrayBits, bool arrayFloat, uint64_t arrayOffset,
                           uint64_t count, uint32_t channels, uint64_t framesPerPlane) noexcept {
  return Write(block, ToSampleFormat(blockBits, blockFloat), BlockWalk{false, startFrame, channels, framesPerPlane},
               arrays, ToSampleFormat(arrayBits, arrayFloat), arrayOffset, count);
}

bool ReadInterleavedToChannels(void* const* arrays, int32_t arrayBits, bool arrayFloat, uint64_t arrayOffset,
                               const void* block, int32_t blockBits, bool blockFloat, uint64_t startFrame,
                               uint64_t count, uint32_t channels) noexcept {
  return Read(arrays, ToSampleFormat(arrayBits, arrayFloat), arrayOffset, block, ToSampleFormat(blockBits, blockFloat),
              BlockWalk{true, startFrame, channels, 0}, count);
}

bool ReadPlanarToChannels(void* const* arrays, int32_t arrayBits, bool arrayFloat, uint64_t arrayOffset,
                          const void* block, int32_t blockBits, bool blockFloat, uint64_t startFrame, uint64_t count,
                          uint32_t channels, uint64_t framesPerPlane) noexcept {
  return Read(arrays, ToSampleFormat(arrayBits, arrayFloat), arrayOffset, block, ToSampleFormat(blockBits, blockFloat),
              BlockWalk{false, startFrame, channels, framesPerPlane}, count);
}

// The arrays' type is fixed, so only an unsupported block type can give false.
bool ReadInterleavedToChannelsFloat32(float* const* arrays, uint64_t arrayOffset, const void* block,
                                      int32_t blockBits, bool blockFloat, uint64_t startFrame, uint64_t count,
                                      uint32_t channels) noexcept {
  return Read(arrays, F::Float32, arrayOffset, block,
              ToSampleFormat(blockBits, blockFloat), BlockWalk{true, startFrame, channels, 0}, count);
}

bool ReadPlanarToChannelsFloat32(float* const* arrays, uint64_t arrayOffset, const void* block, int32_t blockBits,
                                 bool blockFloat, uint64_t startFrame, uint64_t count, uint32_t channels,
                                 uint64_t framesPerPlane) noexcept {
  return Read(arrays, F::Float32, arrayOffset, block,
              ToSampleFormat(blockBits, blockFloat), BlockWalk{false, startFrame, channels, framesPerPlane}, count);
}

}  // namespace convert
