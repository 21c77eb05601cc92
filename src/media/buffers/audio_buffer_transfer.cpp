// Conversions between two audio buffers.

#include <algorithm>

#include "convert/channels/channel_mask.h"
#include "convert/element_convert.h"
#include "convert/range_copy.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/impl/sample_type.h"

namespace media {

using impl::KernelBits;

namespace {

// Encodes the layout as the integer that `ConvertSamplesRange` takes: 0 for planar, 1 for
// interleaved. The `planar` flag itself must not be passed there, since its values run the other
// way round.
constexpr int32_t LayoutFlag(bool planar) noexcept { return planar ? 0 : 1; }

// The frames after `position`, cut to `count` unless that is 0; 0 at or beyond the end.
uint64_t FramesAfter(uint64_t frames, uint64_t position, uint64_t count) noexcept {
  // This test must come before the subtraction, which is unsigned and would wrap to a huge count
  // for a position past the end. With 1000 frames and position 900, a count of 480 gives 100, a
  // count of 50 gives 50, and a count of 0 gives 100.
  if (position >= frames) return 0;
  const uint64_t available = frames - position;
  return count != 0 ? std::min(count, available) : available;
}

}  // namespace

// Takes the destination position before the source position, whereas `MixFrom` and `DownmixFrom`
// take the source position first; all are `uint64_t`, so a swapped call still compiles. Both
// buffers may differ in sample type and layout, because the range kernel gets a full description
// of each side.
uint64_t AudioBuffer::CopyFrames(const AudioBuffer& src, uint64_t dstPosition, uint64_t srcPosition,
                                 uint64_t count) noexcept {
  Pcm pcm{};
  Pcm in{};
  // A buffer cannot be copied onto itself, since growing the destination could disturb the samples
  // still to be read.
  if (&src == this || !GetPcm(pcm) || !src.GetPcm(in)) return 0;
  const uint64_t n = FramesAfter(in.frames, srcPosition, count);
  if (n == 0) return 0;
  // This buffer grows to hold the copy; failing that, nothing is copied.
  if (GrowForAt(pcm, dstPosition, n, false) != n) return 0;
  return convert::ConvertSamplesRange(_memory.GetData(), KernelBits(pcm.bits), pcm.isFloat, dstPosition, pcm.frames,
                                      pcm.channels, LayoutFlag(pcm.planar), src.GetData(), KernelBits(in.bits),
                                      in.isFloat, srcPosition, in.frames, in.channels, LayoutFlag(in.planar), n);
}

// Converts the sample type only: channel count and layout must already match. `SizeForWrite`
// stands last in the condition, so a mismatch or an empty source returns 0 before this buffer is
// resized.
uint64_t AudioBuffer::ConvertFrom(const AudioBuffer& src) noexcept {
  Pcm pcm{};
  Pcm in{};
  if (&src == this || !GetPcm(pcm) || !src.GetPcm(in) || in.frames == 0 || in.channels != pcm.channels ||
      in.planar != pcm.planar || !SizeForWrite(pcm, in.frames, false)) {
    return 0;
  }
  convert::ConvertSamples(_memory.GetData(), KernelBits(pcm.bits), pcm.isFloat, src.GetData(), KernelBits(in.bits),
                          in.isFloat, in.frames, in.channels);
  return in.frames;
}

// The mask names channels of this buffer, and the source supplies just those: with two channels
// selected here, the source must have two. `WriteChannelsByMask` checks that count.
uint64_t AudioBuffer::WriteChannelsByMaskFrom(const AudioBuffer& src, uint32_t mask) noexcept {
  Pcm in{};
  if (&src == this || !src.GetPcm(in) || in.frames == 0) return 0;
  return WriteChannelsByMask(src.GetData(), in.bits, in.isFloat, in.frames, in.channels, mask, in.planar);
}

// Here the mask names channels of the source, the reverse of `WriteChannelsByMaskFrom`, and this
// buffer must have as many channels as it selects.
uint64_t AudioBuffer::SelectChannelsFrom(const AudioBuffer& src, uint32_t mask) noexcept {
  Pcm in{};
  if (&src == this || !src.GetPcm(in) || in.frames == 0) return 0;
  return SelectChannels(src.GetData(), in.bits, in.isFloat, in.frames, in.channels, mask, in.planar);
}

uint64_t AudioBuffer::MixFrom(const AudioBuffer& src, uint32_t mask, uint64_t srcPosition, uint64_t dstPosition,
                              uint64_t count, double dstGain, double srcGain) noexcept {
  Pcm in{};
  // The mix reads the source frame after frame, one sample per selected channel.
  if (&src == this || !src.GetPcm(in) || (in.planar && in.channels != 1) ||
      in.channels != convert::CountMaskChannels(GetNumChans(), mask)) {
    return 0;
  }
  const uint64_t n = FramesAfter(in.frames, srcPosition, count);
  if (n == 0) return 0;
  // The byte offset holds only where whole frames follow each other, which is why planar sources
  // pass only with one channel. For 16-bit stereo a frame is 4 bytes, so source position 10 starts
  // at byte 40.
  return MixAt(src.GetData() + srcPosition * in.frameSize, in.bits, in.isFloat, mask, dstPosition, n, dstGain, srcGain);
}

uint64_t AudioBuffer::DownmixFrom(const AudioBuffer& src, uint64_t srcPosition, uint64_t dstPosition,
                                  uint64_t count) noexcept {
  Pcm in{};
  if (&src == this || !src.GetPcm(in) || (in.planar && in.channels != 1)) return 0;
  // The source range is cut here because `WriteDownmixAt` gets a bare pointer and cannot know
  // where the source ends. It also turns a `count` of 0 into the real remainder, as
  // `WriteDownmixAt` returns 0 for a zero count.
  const uint64_t n = FramesAfter(in.frames, srcPosition, count);
  if (n == 0) return 0;
  return WriteDownmixAt(src.GetData() + srcPosition * in.frameSize, in.channels, in.bits, in.isFloat, dstPosition, n);
}

}  // namespace media
