/*
 * Builds audio buffer handles in two stages: a constructor first checks its format and sizes, then
 * Make takes a buffer from the pool and runs a set-up step on it. Only a buffer whose set-up
 * succeeds reaches the handle, so a failure at either stage leaves the handle empty and callers
 * must test it. The overloads taking a plain AudioFormat copy it and delegate to the shared-format
 * overloads, which do all the checking. In the set-up steps the format is set before any memory is
 * sized or attached.
 */
#include "media/buffers/audio_buffer_ptr.h"

#include <new>
#include <utility>

#include "media/audio_sample_traits.h"
#include "media/buffers/audio_buffer_pool.h"

namespace media {
namespace {

// The copy the buffer keeps of a caller's format; empty when memory runs out.
AudioFormatPtr CopyOf(const AudioFormat& format) noexcept {
  // The callers are noexcept constructors, so an exception escaping from here would end the
  // process.
  try {
    return MakeSharedAudioFormatCopy(format);
  } catch (...) {
    return nullptr;
  }
}

bool IsValidFormat(const AudioFormatPtr& format) noexcept { return format && format->IsValid(); }

bool IsValidPcmFormat(const AudioFormatPtr& format) noexcept { return IsValidFormat(format) && format->IsPcm(); }

// A view's sizes: a zero one takes the other's value; the data must lie within the capacity.
bool ResolveViewSizes(uint64_t& capacity, uint64_t& size) noexcept {
  // Capacity 0 with size 480 gives 480 for both, and so does the reverse. Two zeros stay zero and
  // are refused, as is size 500 in capacity 480. The unit does not matter as long as both values
  // share it: callers pass bytes or frames.
  if (capacity == 0) capacity = size;
  if (size == 0) size = capacity;
  return capacity != 0 && size <= capacity;
}

}  // namespace

// Runs `setUp` on a fresh buffer held by a local handle and takes it over only when `setUp`
// returns true. This handle is untouched until then, so every early exit leaves it as it was.
template <typename SetUp>
void AudioBufferPtr::Make(SetUp&& setUp) noexcept {
  // Null only when start-up ran out of memory for the pool.
  const ObjectPool<AudioBuffer>* pool = GetAudioBufferPool();
  if (pool == nullptr) return;
  // Wrapped at once, so that a failing set-up deletes the buffer.
  AudioBufferPtr made(pool->Get());
  // Moves only the shared_ptr base; the library use held by each handle stays with that handle.
  if (made && setUp(*made)) std::shared_ptr<AudioBuffer>::operator=(std::move(made));
}

AudioBufferPtr::AudioBufferPtr(std::unique_ptr<AudioBuffer> buffer) noexcept {
  if (!buffer) return;
  try {
    // Creating the control block can throw when memory runs out, which is why this is not done in
    // an initialiser outside the try block.
    std::shared_ptr<AudioBuffer>::operator=(std::shared_ptr<AudioBuffer>(std::move(buffer)));
  } catch (...) {
    // The buffer was deleted with its failed shared pointer; the handle stays empty.
  }
}

AudioBufferPtr::AudioBufferPtr(const AudioFormatPtr& format) noexcept {
  if (!IsValidFormat(format)) return;
  Make([&](AudioBuffer& buffer) { return buffer.SetFormat(format); });
}

AudioBufferPtr::AudioBufferPtr(const AudioFormatPtr& format, uint64_t frames) noexcept {
  if (!IsValidPcmFormat(format)) return;
  Make([&](AudioBuffer& buffer) { return buffer.SetFormatAndFrames(format, frames); });
}

AudioBufferPtr::AudioBufferPtr(const AudioFormatPtr& format, ByteCount bytes) noexcept {
  // The modulo is reached only for PCM, as compressed data has no frame size to divide by. With
  // 4-byte frames, 12 bytes pass and 10 are refused.
  if (!IsValidFormat(format) || (format->IsPcm() && bytes.value % format->GetFrameSizeBytes() != 0)) return;
  Make([&](AudioBuffer& buffer) { return buffer.SetFormat(format) && buffer.ResizeBytes(bytes.value, false); });
}

AudioBufferPtr::AudioBufferPtr(const AudioFormatPtr& format, void* data, uint64_t capacityBytes,
                               uint64_t sizeBytes) noexcept {
  if (data == nullptr || !IsValidFormat(format) || !ResolveViewSizes(capacityBytes, sizeBytes) ||
      (format->IsPcm() && capacityBytes % format->GetFrameSizeBytes() != 0)) {
    return;
  }
  Make([&](AudioBuffer& buffer) {
    if (!buffer.SetFormat(format)) return false;
    // Attached after the format is accepted, so a refused format never leaves a buffer viewing the
    // caller's memory.
    buffer.SetExternal(data, capacityBytes, sizeBytes);
    return true;
  });
}

AudioBufferPtr::AudioBufferPtr(const AudioFormatPtr& format, void* data, uint32_t bits, bool isFloat,
                               uint64_t capacityFrames, uint64_t frames) noexcept {
  if (data == nullptr || !IsValidPcmFormat(format) || !ResolveViewSizes(capacityFrames, frames)) return;
  const AudioSampleTraits& traits = GetAudioSampleTraits(format->GetCodecType());
  const uint64_t frameSize = format->GetFrameSizeBytes();
  uint64_t capacityBytes = 0;
  // The caller's sample type must match the format's exactly, because a view reinterprets the
  // memory without converting it. The multiplication is checked since a wrapped product would
  // describe a capacity smaller than the caller stated.
  if (traits.BitsPerSample != bits || traits.IsFloat != isFloat ||
      __builtin_mul_overflow(capacityFrames, frameSize, &capacityBytes)) {
    return;
  }
  const uint64_t sizeBytes = frames * frameSize;  // frames <= capacityFrames: no overflow
  Make([&](AudioBuffer& buffer) {
    if (!buffer.SetFormat(format)) return false;
    buffer.SetExternal(data, capacityBytes, sizeBytes);
    return true;
  });
}

// A failed copy arrives as an empty pointer, which the delegated constructor refuses like any
// invalid format; the same holds for the overloads below.
AudioBufferPtr::AudioBufferPtr(const AudioFormat& format) noexcept : AudioBufferPtr(CopyOf(format)) {}

AudioBufferPtr::AudioBufferPtr(const AudioFormat& format, uint64_t frames) noexcept
    : AudioBufferPtr(CopyOf(format), frames) {}

AudioBufferPtr::AudioBufferPtr(const AudioFormat& format, ByteCount bytes) noexcept
    : AudioBufferPtr(CopyOf(format), bytes) {}

AudioBufferPtr::AudioBufferPtr(const AudioFormat& format, void* data, uint64_t capacityBytes,
                               uint64_t sizeBytes) noexcept
    : AudioBufferPtr(CopyOf(format), data, capacityBytes, sizeBytes) {}

AudioBufferPtr AudioBufferPtr::FromFloat(const AudioFormatPtr& format, float* data, uint64_t capacityFrames,
                                         uint64_t frames) noexcept {
  return AudioBufferPtr(format, data, 32, true, capacityFrames, frames);
}

}  // namespace media
