// Reading samples out of an audio buffer into caller memory.

#include <algorithm>

#include "convert/channels/channel_arrays.h"
#include "convert/channels/channel_mask.h"
#include "convert/element_convert.h"
#include "convert/channels/layout_convert.h"
#include "convert/channels/mask_gather.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/impl/sample_type.h"

namespace media {

using impl::KernelBits;

// Picks the kernel by comparing the two layouts, after refusing a null target, a different channel
// count or an empty buffer.
uint64_t AudioBuffer::ReadFloat(float* dst, uint32_t channels, bool planar) const noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || dst == nullptr || channels != pcm.channels || pcm.frames == 0) return 0;
  const uint8_t* data = _memory.GetData();
  const int32_t bits = KernelBits(pcm.bits);
  bool converted = false;
  // With equal layouts the sample order does not change, so the block is converted as one flat run
  // of frames x channels samples, whichever layout it is.
  if (planar == pcm.planar) {
    converted = convert::ConvertSamplesToFloat32(dst, data, pcm.frames, channels, bits, pcm.isFloat);
  } else if (planar) {
    converted = convert::ConvertInterleavedToPlanarFloat32(dst, data, pcm.frames, channels, bits, pcm.isFloat);
  } else {
    converted = convert::ConvertPlanarToInterleavedFloat32(dst, data, pcm.frames, channels, bits, pcm.isFloat);
  }
  // A kernel that refuses the sample type yields 0, so the caller can tell that `dst` holds no
  // result.
  return converted ? pcm.frames : 0;
}

uint64_t AudioBuffer::ReadFloatChannels(float* const* arrays, uint32_t channels) const noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || arrays == nullptr || channels != pcm.channels || pcm.frames == 0) return 0;
  const uint8_t* data = _memory.GetData();
  const int32_t bits = KernelBits(pcm.bits);
  // Both zeros mean "from the beginning": the first is the offset into the arrays, the second the
  // start frame in the buffer. The planar kernel takes the frame count twice, once as the number
  // to read and once as the length of a plane, which it needs to find the next channel.
  const bool converted =
      pcm.planar
          ? convert::ReadPlanarToChannelsFloat32(arrays, 0, data, bits, pcm.isFloat, 0, pcm.frames, channels, pcm.frames)
          : convert::ReadInterleavedToChannelsFloat32(arrays, 0, data, bits, pcm.isFloat, 0, pcm.frames, channels);
  return converted ? pcm.frames : 0;
}

uint64_t AudioBuffer::ReadFloatByMask(float* dst, uint32_t dstChannels, uint32_t mask, bool planar) const noexcept {
  Pcm pcm{};
  // `dstChannels` is checked against the mask because it fixes the size of the caller's block: in
  // a 4-channel buffer, mask 5 selects channels 0 and 2, so only 2 is accepted. The kernels below
  // get the buffer's channel count and the mask, not `dstChannels`.
  if (!GetPcm(pcm) || dst == nullptr || dstChannels == 0 || mask == 0 || pcm.frames == 0 ||
      dstChannels != convert::CountMaskChannels(pcm.channels, mask)) {
    return 0;
  }
  const uint8_t* data = _memory.GetData();
  const int32_t bits = KernelBits(pcm.bits);
  const uint64_t frames = pcm.frames;
  const uint32_t channels = pcm.channels;
  if (pcm.planar) {
    if (planar) convert::ConvertPlanarByChannelMaskToFloat32(dst, data, frames, channels, mask, bits, pcm.isFloat);
    else convert::ConvertPlanarToInterleavedByChannelMaskToFloat32(dst, data, frames, channels, mask, bits, pcm.isFloat);
  } else {
    if (planar) convert::ConvertInterleavedToPlanarByChannelMaskToFloat32(dst, data, frames, channels, mask, bits, pcm.isFloat);
    else convert::ConvertSamplesByChannelMaskToFloat32(dst, data, frames, channels, mask, bits, pcm.isFloat);
  }
  return frames;
}

// Works like ReadFloat with a free target type, so the (bits, isFloat) pair is checked before it
// is passed to a kernel.
uint64_t AudioBuffer::ReadConverted(void* dst, uint32_t bits, bool isFloat, uint32_t channels,
                                    bool planar) const noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || dst == nullptr || channels != pcm.channels || pcm.frames == 0 ||
      !impl::IsSupportedSampleType(bits, isFloat)) {
    return 0;
  }
  const uint8_t* data = _memory.GetData();
  const int32_t dstBits = KernelBits(bits);
  const int32_t srcBits = KernelBits(pcm.bits);
  bool converted = false;
  // Equal layouts again need only a change of sample type; the other branches also reorder the
  // samples.
  if (planar == pcm.planar) {
    converted = convert::ConvertSamples(dst, dstBits, isFloat, data, srcBits, pcm.isFloat, pcm.frames, channels);
  } else if (planar) {
    converted = convert::ConvertInterleavedToPlanar(dst, dstBits, isFloat, data, pcm.frames, channels, srcBits, pcm.isFloat);
  } else {
    converted = convert::ConvertPlanarToInterleaved(dst, dstBits, isFloat, data, pcm.frames, channels, srcBits, pcm.isFloat);
  }
  return converted ? pcm.frames : 0;
}

uint64_t AudioBuffer::ReadChannelsAt(void* const* arrays, uint32_t bits, bool isFloat, uint64_t arrayOffset,
                                     uint64_t count, uint64_t startFrame) const noexcept {
  Pcm pcm{};
  // Refusing a start at or past the end also covers an empty buffer, and it keeps the subtraction
  // below from wrapping.
  if (!GetPcm(pcm) || arrays == nullptr || startFrame >= pcm.frames || !impl::IsSupportedSampleType(bits, isFloat)) {
    return 0;
  }
  // For 1000 frames, a start of 900 and a count of 256, this gives 100.
  const uint64_t n = std::min(count, pcm.frames - startFrame);
  if (n == 0) return 0;
  const uint8_t* data = _memory.GetData();
  const int32_t arrayBits = KernelBits(bits);
  const int32_t blockBits = KernelBits(pcm.bits);
  // The planar call needs both `n`, the samples to read per channel, and `pcm.frames`, the
  // distance between planes: with 1000 frames and start 900, channel 1 is read from sample 1900 of
  // the block. Interleaved data needs no such distance, as the channel count gives the step.
  const bool converted =
      pcm.planar ? convert::ReadPlanarToChannels(arrays, arrayBits, isFloat, arrayOffset, data, blockBits, pcm.isFloat,
                                                 startFrame, n, pcm.channels, pcm.frames)
                 : convert::ReadInterleavedToChannels(arrays, arrayBits, isFloat, arrayOffset, data, blockBits,
                                                      pcm.isFloat, startFrame, n, pcm.channels);
  // Returns the shortened count, so a caller reading in steps can advance by the result.
  return converted ? n : 0;
}

}  // namespace media
