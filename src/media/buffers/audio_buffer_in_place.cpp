// Changing an audio buffer's samples in place.

#include <cstring>

#include "convert/channels/channel_mask.h"
#include "convert/sample_format.h"
#include "convert/silence.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/impl/sample_type.h"

namespace media {

using impl::KernelBits;

namespace {

// One fill byte stands for silence in the whole sample type, which lets the callers use a plain
// memset; a pair without a kernel format falls back to 0.
uint8_t SilenceByteOf(uint32_t bits, bool isFloat) noexcept {
  const auto format = convert::ToSampleFormat(KernelBits(bits), isFloat);
  return format ? convert::SilenceByte(*format) : 0;
}

}  // namespace

uint64_t AudioBuffer::DropFrontFrames(uint64_t count) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm)) return 0;
  if (count >= pcm.frames) {
    _memory.Resize(0);
    return 0;
  }
  if (count == 0) return pcm.frames;
  const uint64_t left = pcm.frames - count;
  if (!pcm.planar || pcm.channels == 1) {
    // Whole frames lie one after another here, so the dropped part is a single run of bytes at the
    // front: 10 frames of 4 bytes discard 40.
    _memory.DiscardFront(count * pcm.frameSize);
    return left;
  }
  // Each plane keeps its last samples; the planes are packed one after another.
  const uint64_t sampleBytes = pcm.frameSize / pcm.channels;
  uint8_t* data = _memory.GetData();
  for (uint32_t c = 0; c < pcm.channels; ++c) {
    // With 2 planes of 5 frames and count 2, samples 2 to 4 move to 0 and samples 7 to 9 move to
    // 3. Source and target can overlap, hence memmove. Ascending channel order matters: a plane's
    // target ends before the kept samples of the next plane begin, so nothing is overwritten
    // before it has been moved.
    std::memmove(data + c * left * sampleBytes, data + (c * pcm.frames + count) * sampleBytes, left * sampleBytes);
  }
  // Shrinks only after the moves, because the last plane's samples lie beyond the new size until
  // then.
  _memory.Resize(left * pcm.frameSize);
  return left;
}

void AudioBuffer::SilenceChannels(uint32_t mask) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || pcm.frames == 0) return;
  const uint32_t selected = convert::CountMaskChannels(pcm.channels, mask);
  if (selected == pcm.channels) {
    std::memset(_memory.GetData(), SilenceByteOf(pcm.bits, pcm.isFloat), _memory.GetSize());
  } else if (pcm.planar) {
    convert::SilencePlanarChannels(_memory.GetData(), KernelBits(pcm.bits), pcm.isFloat, pcm.frames, pcm.channels, mask);
  } else {
    convert::SilenceInterleavedChannels(_memory.GetData(), KernelBits(pcm.bits), pcm.isFloat, pcm.frames, pcm.channels,
                                        mask);
  }
}

void AudioBuffer::SilenceFrames(uint64_t start, uint64_t count) noexcept {
  Pcm pcm{};
  if (!GetPcm(pcm) || start >= pcm.frames || count == 0) return;
  // Compares by subtraction, since start + count could wrap for a huge count.
  if (count > pcm.frames - start) count = pcm.frames - start;
  if (start == 0 && count == pcm.frames) {
    // Fills up to the capacity, not just the data size, so for a view the caller's memory behind
    // the data is written too.
    std::memset(_memory.GetData(), SilenceByteOf(pcm.bits, pcm.isFloat), _memory.GetCapacity());
    return;
  }
  SilenceFrameRange(pcm, start, count);
}

}  // namespace media
