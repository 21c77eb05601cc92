#pragma once
// The shared handle of a pooled audio buffer. Copies share the buffer (atomic reference count);
// the last one deletes it. Each handle also holds a use of the media library, given back after
// its reference. A constructor whose conditions fail gives an empty handle; none throws. Handles
// may be copied and destroyed on any thread.

#include <cstdint>
#include <memory>

#include "media/audio_format.h"
#include "media/buffers/audio_buffer.h"
#include "media/impl/library_init_term.h"

namespace media {

// A size in bytes, told apart from a frame count at construction: AudioBufferPtr(f, ByteCount{n}).
struct ByteCount {
  uint64_t value;
};

class AudioBufferPtr : public impl::LibraryInitTerm, public std::shared_ptr<AudioBuffer> {
 public:
  // Empty.
  AudioBufferPtr() noexcept = default;
  // Takes ownership of a buffer made by the pool.
  explicit AudioBufferPtr(std::unique_ptr<AudioBuffer> buffer) noexcept;
  explicit AudioBufferPtr(AudioBuffer* buffer) noexcept : AudioBufferPtr(std::unique_ptr<AudioBuffer>(buffer)) {}

  // With a shared format (the buffer shares it):
  // a valid format, no data;
  explicit AudioBufferPtr(const AudioFormatPtr& format) noexcept;
  // a valid PCM format and `frames` frames of data;
  AudioBufferPtr(const AudioFormatPtr& format, uint64_t frames) noexcept;
  // a valid format and that many bytes of data (whole frames for PCM; compressed formats too);
  AudioBufferPtr(const AudioFormatPtr& format, ByteCount bytes) noexcept;
  // a view of caller bytes: `capacityBytes` usable (whole frames for PCM), `sizeBytes` of data
  // (the capacity when 0; the capacity is the size when it is 0), the size within the capacity;
  AudioBufferPtr(const AudioFormatPtr& format, void* data, uint64_t capacityBytes, uint64_t sizeBytes) noexcept;
  // a view of caller samples of a PCM format whose sample type is (bits, isFloat):
  // `capacityFrames` usable, `frames` of data (the same defaults as above).
  AudioBufferPtr(const AudioFormatPtr& format, void* data, uint32_t bits, bool isFloat, uint64_t capacityFrames,
                 uint64_t frames) noexcept;

  // The same with a format that the buffer copies (so it does not share the caller's object).
  explicit AudioBufferPtr(const AudioFormat& format) noexcept;
  AudioBufferPtr(const AudioFormat& format, uint64_t frames) noexcept;
  AudioBufferPtr(const AudioFormat& format, ByteCount bytes) noexcept;
  AudioBufferPtr(const AudioFormat& format, void* data, uint64_t capacityBytes, uint64_t sizeBytes) noexcept;

  // A view of caller 32-bit float samples.
  static AudioBufferPtr FromFloat(const AudioFormatPtr& format, float* data, uint64_t capacityFrames,
                                  uint64_t frames) noexcept;

 private:
  // Takes a new buffer from the pool and keeps it when `setUp` accepts it.
  template <typename SetUp>
  void Make(SetUp&& setUp) noexcept;
};

}  // namespace media
