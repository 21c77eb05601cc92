// Writing samples from caller memory into an audio buffer.

#include "convert/channels/channel_arrays.h"
#include "convert/channels/channel_mask.h"
#include "convert/channels/downmix.h"
#include "convert/element_convert.h"
#include "convert/channels/layout_convert.h"
#include "convert/channels/mask_gather.h"
#include "convert/channels/mask_scatter.h"
#include "convert/channels/mix.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/impl/sample_type.h"

namespace media {

using impl::KernelBits;

namespace {

// Reads `count` entries unchecked, so `arrays` itself must be tested for null first; both callers
// do that earlier in the method. The answer goes to the sizing call as the flag that is also set
// where old samples must survive, because a channel without an array has no new samples to replace
// them.
bool AnyNull(const void* const* arrays, uint32_t count) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    if (arrays[i] == nullptr) return true;
  }
  return false;
}

}  // namespace

// `SizeForWrite` is the last test, so bad arguments leave the buffer's size alone. A conversion
// that fails afterwards also returns 0, but by then the buffer has been sized.
uint64_t AudioBuffer::WriteFloat(const float* src, uint64_t frames, uint32_t channels, bool planar) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || src == nullptr || frames == 0 || channels != pcm.channels || !SizeForWrite(pcm, frames, false)) {
    return 0;
  }
  // The data pointer is fetched only after sizing, since sizing may replace the memory. The other
  // write methods keep the same order.
  uint8_t* data = _memory.GetData();
  const int32_t bits = KernelBits(pcm.bits);
  bool converted = false;
  // With equal layouts both sides hold their samples in the same order, so a plain element by
  // element conversion is enough; otherwise the buffer's own layout decides the direction of the
  // reordering.
  if (planar == pcm.planar) {
    converted = convert::ConvertSamplesFromFloat32(data, bits, pcm.isFloat, src, frames, channels);
  } else if (pcm.planar) {
    converted = convert::ConvertFloat32InterleavedToPlanar(data, bits, pcm.isFloat, src, frames, channels);
  } else {
    converted = convert::ConvertFloat32PlanarToInterleaved(data, bits, pcm.isFloat, src, frames, channels);
  }
  return converted ? frames : 0;
}

// The general form of `WriteFloat`, for a source of any supported sample type. The type is checked
// before `KernelBits` narrows the bit count to a signed integer.
uint64_t AudioBuffer::WriteConverted(const void* src, uint32_t bits, bool isFloat, uint64_t frames, uint32_t channels,
                                     bool planar) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || src == nullptr || frames == 0 || channels != pcm.channels ||
      !impl::IsSupportedSampleType(bits, isFloat) || !SizeForWrite(pcm, frames, false)) {
    return 0;
  }
  uint8_t* data = _memory.GetData();
  const int32_t dstBits = KernelBits(pcm.bits);
  const int32_t srcBits = KernelBits(bits);
  bool converted = false;
  if (planar == pcm.planar) {
    // The argument order differs between the kernels: `ConvertSamples` takes the source type right
    // after `src`, while the two layout converters take it after the channel count.
    converted = convert::ConvertSamples(data, dstBits, pcm.isFloat, src, srcBits, isFloat, frames, channels);
  } else if (pcm.planar) {
    converted = convert::ConvertInterleavedToPlanar(data, dstBits, pcm.isFloat, src, frames, channels, srcBits, isFloat);
  } else {
    converted = convert::ConvertPlanarToInterleaved(data, dstBits, pcm.isFloat, src, frames, channels, srcBits, isFloat);
  }
  return converted ? frames : 0;
}

// Replaces the contents from one array per channel, starting at frame 0 on both sides. `AnyNull`
// is evaluated only after `channels` has been matched to the buffer, so it reads as many entries
// as there are channels.
uint64_t AudioBuffer::WriteChannels(const void* const* arrays, uint32_t bits, bool isFloat, uint64_t frames,
                                    uint32_t channels) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || arrays == nullptr || frames == 0 || channels != pcm.channels ||
      !impl::IsSupportedSampleType(bits, isFloat) || !SizeForWrite(pcm, frames, AnyNull(arrays, channels))) {
    return 0;
  }
  uint8_t* data = _memory.GetData();
  const int32_t blockBits = KernelBits(pcm.bits);
  const int32_t arrayBits = KernelBits(bits);
  // The planar kernel takes one more argument, the frames per plane, to find where each channel
  // begins. Here that is `frames`, the size just set; `WriteChannelsAt` passes the buffer's own
  // frame count, which can be larger than the part written.
  const bool converted =
      pcm.planar ? convert::WriteChannelsToPlanar(data, blockBits, pcm.isFloat, 0, arrays, arrayBits, isFloat, 0, frames,
                                                  channels, frames)
                 : convert::WriteChannelsToInterleaved(data, blockBits, pcm.isFloat, 0, arrays, arrayBits, isFloat, 0,
                                                       frames, channels);
  return converted ? frames : 0;
}

// Unlike `WriteChannels` it has no channel parameter: `arrays` must hold one entry for each
// channel of this buffer. `position` counts frames in the buffer and `arrayOffset` samples in each
// array, so a caller can work through long arrays in pieces without moving its pointers.
uint64_t AudioBuffer::WriteChannelsAt(uint64_t position, const void* const* arrays, uint32_t bits, bool isFloat,
                                      uint64_t arrayOffset, uint64_t count) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || arrays == nullptr || !impl::IsSupportedSampleType(bits, isFloat)) return 0;
  // `n` is the frame count that is both converted and returned, so a caller must go on from the
  // result and not from `count`.
  const uint64_t n = GrowForAt(pcm, position, count, AnyNull(arrays, pcm.channels));
  if (n == 0) return 0;
  uint8_t* data = _memory.GetData();
  const int32_t blockBits = KernelBits(pcm.bits);
  const int32_t arrayBits = KernelBits(bits);
  const bool converted =
      pcm.planar ? convert::WriteChannelsToPlanar(data, blockBits, pcm.isFloat, position, arrays, arrayBits, isFloat,
                                                  arrayOffset, n, pcm.channels, pcm.frames)
                 : convert::WriteChannelsToInterleaved(data, blockBits, pcm.isFloat, position, arrays, arrayBits,
                                                       isFloat, arrayOffset, n, pcm.channels);
  return converted ? n : 0;
}

// Writes consecutive frames with the buffer's own channel count; `src` must hold at least `count`
// such frames. Planar buffers pass only with one channel, where both layouts are the same.
uint64_t AudioBuffer::WriteAt(const void* src, uint32_t bits, bool isFloat, uint64_t position, uint64_t count) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || src == nullptr || count == 0 || (pcm.planar && pcm.channels != 1) ||
      !impl::IsSupportedSampleType(bits, isFloat)) {
    return 0;
  }
  const uint64_t n = GrowForAt(pcm, position, count, false);
  if (n == 0) return 0;
  // The position becomes a byte offset through the frame size: 32-bit float stereo has 8 bytes a
  // frame, so position 480 starts at byte 3840.
  convert::ConvertSamples(_memory.GetData() + position * pcm.frameSize, KernelBits(pcm.bits), pcm.isFloat, src,
                          KernelBits(bits), isFloat, n, pcm.channels);
  return n;
}

// Spreads a source with few channels over the selected channels of this buffer. `srcChannels` must
// equal the number the mask selects among the buffer's channels, so mask bits and source channels
// pair up with none left over.
uint64_t AudioBuffer::WriteChannelsByMask(const void* src, uint32_t bits, bool isFloat, uint64_t frames,
                                          uint32_t srcChannels, uint32_t mask, bool srcPlanar) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || src == nullptr || frames == 0 || srcChannels == 0 || mask == 0 ||
      srcChannels != convert::CountMaskChannels(pcm.channels, mask) || !impl::IsSupportedSampleType(bits, isFloat)) {
    return 0;
  }
  // Channels the mask leaves out keep their samples.
  const bool everyChannel = srcChannels == pcm.channels;
  // Two source channels into a four-channel buffer pass true here, because two channels keep old
  // samples. Four into four pass false, as every sample is overwritten.
  if (!SizeForWrite(pcm, frames, !everyChannel)) return 0;
  uint8_t* data = _memory.GetData();
  const int32_t dstBits = KernelBits(pcm.bits);
  const int32_t srcBits = KernelBits(bits);
  const uint32_t channels = pcm.channels;
  // Buffer layout and source layout are independent, which gives four kernels. `channels` is the
  // buffer's count, the one the mask refers to, not `srcChannels`.
  if (pcm.planar) {
    if (srcPlanar) convert::ScatterPlanarByChannelMask(data, dstBits, pcm.isFloat, src, frames, channels, mask, srcBits, isFloat);
    else convert::ScatterInterleavedToPlanarByChannelMask(data, dstBits, pcm.isFloat, src, frames, channels, mask, srcBits, isFloat);
  } else {
    if (srcPlanar) convert::ScatterPlanarToInterleavedByChannelMask(data, dstBits, pcm.isFloat, src, frames, channels, mask, srcBits, isFloat);
    else convert::ScatterSamplesByChannelMask(data, dstBits, pcm.isFloat, src, frames, channels, mask, srcBits, isFloat);
  }
  return frames;
}

// Picks channels out of a wider source: the mask is counted against `srcChannels`, and the result
// must equal this buffer's channel count. A stereo buffer can thus take two channels of a
// six-channel source. Every channel of the buffer is written, so sizing need not keep old samples.
uint64_t AudioBuffer::SelectChannels(const void* src, uint32_t bits, bool isFloat, uint64_t frames, uint32_t srcChannels,
                                     uint32_t mask, bool srcPlanar) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || src == nullptr || frames == 0 || srcChannels == 0 || mask == 0 ||
      pcm.channels != convert::CountMaskChannels(srcChannels, mask) || !impl::IsSupportedSampleType(bits, isFloat) ||
      !SizeForWrite(pcm, frames, false)) {
    return 0;
  }
  uint8_t* data = _memory.GetData();
  const int32_t dstBits = KernelBits(pcm.bits);
  const int32_t srcBits = KernelBits(bits);
  // These kernels get `srcChannels`, since the mask refers to the source; the
  // `WriteChannelsByMask` kernels get the buffer's count in the same place.
  if (srcPlanar) {
    if (pcm.planar) convert::ConvertPlanarByChannelMask(data, dstBits, pcm.isFloat, src, frames, srcChannels, mask, srcBits, isFloat);
    else convert::ConvertPlanarToInterleavedByChannelMask(data, dstBits, pcm.isFloat, src, frames, srcChannels, mask, srcBits, isFloat);
  } else {
    if (pcm.planar) convert::ConvertInterleavedToPlanarByChannelMask(data, dstBits, pcm.isFloat, src, frames, srcChannels, mask, srcBits, isFloat);
    else convert::ConvertSamplesByChannelMask(data, dstBits, pcm.isFloat, src, frames, srcChannels, mask, srcBits, isFloat);
  }
  return frames;
}

// The source must be interleaved with one sample for each channel the mask selects. No source
// channel count is passed, so this cannot be checked here; `MixFrom` checks it before calling.
uint64_t AudioBuffer::MixAt(const void* src, uint32_t bits, bool isFloat, uint32_t mask, uint64_t position,
                            uint64_t count, double dstGain, double srcGain) noexcept {
  Pcm pcm{};
  // Only float buffers are mixed into: an integer buffer reports nothing mixed.
  if (!GetPcm(pcm) || src == nullptr || count == 0 || !pcm.isFloat || (pcm.planar && pcm.channels != 1) ||
      !impl::IsSupportedSampleType(bits, isFloat)) {
    return 0;
  }
  // The flag is true because the mix reads the samples already in the buffer and scales them by
  // `dstGain`; they must outlive any growth.
  const uint64_t n = GrowForAt(pcm, position, count, true);
  if (n == 0) return 0;
  convert::MixSamplesByChannelMask(_memory.GetData() + position * pcm.frameSize, KernelBits(pcm.bits), pcm.isFloat,
                                   src, KernelBits(bits), isFloat, n, pcm.channels, mask, dstGain, srcGain);
  return n;
}

// The buffer must be mono, so its layout does not matter, while the source is interleaved with
// `srcChannels` samples a frame.
uint64_t AudioBuffer::WriteDownmixAt(const void* src, uint32_t srcChannels, uint32_t bits, bool isFloat,
                                     uint64_t position, uint64_t count) noexcept {
  Pcm pcm{};
  // Only float buffers receive a downmix: an integer buffer reports nothing written.
  if (!GetPcm(pcm) || src == nullptr || count == 0 || srcChannels == 0 || pcm.channels != 1 || !pcm.isFloat ||
      !impl::IsSupportedSampleType(bits, isFloat)) {
    return 0;
  }
  // Old samples in the range are replaced, not mixed, hence false, unlike in `MixAt`. In a mono
  // 32-bit float buffer a frame is 4 bytes, so position 100 lies at byte 400.
  const uint64_t n = GrowForAt(pcm, position, count, false);
  if (n == 0) return 0;
  convert::DownmixToMono(_memory.GetData() + position * pcm.frameSize, KernelBits(pcm.bits), pcm.isFloat, src,
                         KernelBits(bits), isFloat, n, srcChannels);
  return n;
}

}  // namespace media
