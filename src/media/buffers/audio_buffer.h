#pragma once
// One block of audio: frames in a media::AudioFormat, a time stamp in samples at the format's
// rate, and the bytes in an aligned memory block that the buffer owns or that views caller
// memory (a device's period memory, a decoder's output). Made by the process-wide buffer pool
// and passed around as a media::AudioBufferPtr (audio_buffer_ptr.h).
//
// PCM layout with C channels of B bytes per sample and F frames: interleaved, frame after frame;
// planar, C planes of F samples back to back (plane c at byte c x F x B). Compressed formats
// hold raw bytes and count no frames.
//
// The conversions move samples between the buffer and other memory or another buffer,
// converting sample type and layout with one call into the conversion kernels. Shared rules:
//  - the buffer's format must be a valid PCM format; otherwise an operation does nothing and
//    gives 0;
//  - the caller's sample type is (bits, float flag), one of 8, 16, 24, 32 integer or 32, 64
//    float; any other pair gives 0 and leaves the buffer unchanged;
//  - reads need at least one frame and convert every frame unless stated otherwise; the
//    caller's memory must hold what the arguments describe (it cannot be checked);
//  - writes that take a frame count size the buffer to exactly that many frames;
//  - operations "at" a frame position grow the buffer to position + count frames when it holds
//    fewer, filling new frames that are not written with silence; when growing fails, the count
//    is cut to the frames that exist after the position;
//  - results are the frames converted.
// No lock: the thread that fills a buffer owns it until it hands a handle on; readers do not
// change it. Nothing is logged and nothing throws.

#include <cstdint>
#include <memory>
#include <span>

#include "media/audio_codec_type.h"
#include "media/audio_format.h"
#include "media/impl/usage_count.h"
#include "media/memory/aligned_memory_buffer.h"
#include "media/time/sample_counter.h"

namespace media {

template <typename T>
class ObjectPool;
class AudioBufferPtr;

class AudioBuffer {
 public:
  virtual ~AudioBuffer();
  AudioBuffer(const AudioBuffer&) = delete;
  AudioBuffer& operator=(const AudioBuffer&) = delete;

  // --- Format and size ---

  // A present, valid format is shared (not copied) and the time stamp becomes {0, its rate}:
  // true. Otherwise the time stamp becomes {0, 0}, the data size 0, the old format pointer stays:
  // false.
  bool SetFormat(const AudioFormatPtr& format) noexcept;
  // SetFormat, then for PCM a data size of `frames` frames.
  bool SetFormatAndFrames(const AudioFormatPtr& format, uint64_t frames) noexcept;
  // Sets the data size in bytes, reserving with the given exactness; planar data stays in its
  // planes (the first frames of each plane are kept, the tail of a grown plane is not
  // initialised). False when the memory cannot be sized.
  bool ResizeBytes(uint64_t bytes, bool exact) noexcept;
  // ResizeBytes of whole frames; false without a valid PCM format.
  bool ResizeFrames(uint64_t frames, bool exact = false) noexcept;

  // The shared format; empty before the first SetFormat.
  const AudioFormatPtr& GetFormat() const noexcept { return _format; }
  // Each 0 without a format.
  AudioCodecType GetCodecType() const noexcept;
  uint32_t GetNumChans() const noexcept;
  uint32_t GetSampleFreq() const noexcept;
  // Null without memory.
  uint8_t* GetData() noexcept { return _memory.GetData(); }
  const uint8_t* GetData() const noexcept { return _memory.GetData(); }
  uint64_t GetDataSize() const noexcept { return _memory.GetSize(); }
  uint64_t GetCapacity() const noexcept { return _memory.GetCapacity(); }
  // Whole frames of a PCM buffer; 0 otherwise.
  uint64_t GetNumFrames() const noexcept;
  // The length {frames, rate}; {0, 0} without a format or rate.
  SampleCounter GetSampleCounter() const noexcept;
  bool IsCompressed() const noexcept;
  bool IsPcm() const noexcept;
  // A time stamp rate and a valid format.
  bool IsValid() const noexcept;

  // Views caller memory (owned memory is freed first); the capacity must hold the size. A device
  // points its one pooled buffer at each period's memory this way, without allocating.
  void SetExternal(void* data, uint64_t capacity, uint64_t size) noexcept;

  // The first sample of frame `frame` of an interleaved PCM buffer; null past the data and for
  // planar buffers.
  uint8_t* GetFramePointer(uint64_t frame) noexcept;
  // The bytes of frames start .. start + count - 1 of a PCM buffer, growing the data to hold
  // them (no planes are moved, so the span addresses interleaved data); empty when the format
  // does not fit or growing fails.
  std::span<uint8_t> GetFrameSpan(uint64_t start, uint64_t count) noexcept;

  // --- Time stamp: the position of the first frame ---

  int64_t GetTimestamp() const noexcept { return _timestamp.Samples; }
  double GetTimestampSeconds() const noexcept { return _timestamp.ToSeconds(); }
  // The time stamp advanced by the frames; {0, 0} unless PCM with a time stamp rate.
  SampleCounter GetEndTimestamp() const noexcept;
  void SetTimestamp(int64_t samples) noexcept { _timestamp.Samples = samples; }
  // `counter`'s position at the time stamp's rate; false when either rate is 0.
  bool SetTimestampFromCounter(const SampleCounter& counter) noexcept {
    return _timestamp.AssignRescaled(counter);
  }
  bool SetTimestampSeconds(double seconds) noexcept { return _timestamp.SetSeconds(seconds); }
  void AdvanceTimestamp(int64_t samples) noexcept { _timestamp.Samples += samples; }

  // --- Reading out (every frame; `channels` must be the buffer's) ---

  // As 32-bit float, interleaved or planar. Frames, 0 when refused.
  uint64_t ReadFloat(float* dst, uint32_t channels, bool planar) const noexcept;
  // Into one float array per channel (null arrays are skipped). Frames, 0 when refused.
  uint64_t ReadFloatChannels(float* const* arrays, uint32_t channels) const noexcept;
  // The channels `mask` selects, in channel order, into a float block of `dstChannels` (the
  // number the mask selects). Frames.
  uint64_t ReadFloatByMask(float* dst, uint32_t dstChannels, uint32_t mask, bool planar) const noexcept;
  // As any sample type, interleaved or planar. Frames, 0 when refused.
  uint64_t ReadConverted(void* dst, uint32_t bits, bool isFloat, uint32_t channels, bool planar) const noexcept;
  // min(count, frames - startFrame) samples of each channel from `startFrame` into its array
  // from `arrayOffset` (null arrays are skipped). That count, 0 when refused or when the start
  // is at or beyond the end.
  uint64_t ReadChannelsAt(void* const* arrays, uint32_t bits, bool isFloat, uint64_t arrayOffset, uint64_t count,
                          uint64_t startFrame) const noexcept;

  // --- Writing in ---

  // `frames` frames of float samples, interleaved or planar; `channels` must be the buffer's.
  // Frames, 0 when refused.
  uint64_t WriteFloat(const float* src, uint64_t frames, uint32_t channels, bool planar) noexcept;
  // The same from any sample type. Frames, 0 when refused.
  uint64_t WriteConverted(const void* src, uint32_t bits, bool isFloat, uint64_t frames, uint32_t channels,
                          bool planar) noexcept;
  // `frames` samples of each channel from one array per channel; a null array leaves its
  // channel as it was (silence in frames the buffer did not hold). Frames, 0 when refused.
  uint64_t WriteChannels(const void* const* arrays, uint32_t bits, bool isFloat, uint64_t frames,
                         uint32_t channels) noexcept;
  // `count` samples of each channel from its array at `arrayOffset` into the buffer from frame
  // `position` (null arrays are skipped). The count written, 0 when refused.
  uint64_t WriteChannelsAt(uint64_t position, const void* const* arrays, uint32_t bits, bool isFloat,
                           uint64_t arrayOffset, uint64_t count) noexcept;
  // `count` interleaved frames with the buffer's channel count into an interleaved or mono
  // buffer from frame `position`. The count written, 0 when refused.
  uint64_t WriteAt(const void* src, uint32_t bits, bool isFloat, uint64_t position, uint64_t count) noexcept;
  // A source holding only the channels `mask` selects (`srcChannels` of them, interleaved or
  // planar) into those channels; the others keep their samples (silence in frames the buffer
  // did not hold). Frames.
  uint64_t WriteChannelsByMask(const void* src, uint32_t bits, bool isFloat, uint64_t frames, uint32_t srcChannels,
                               uint32_t mask, bool srcPlanar) noexcept;
  // The channels `mask` selects from a source of `srcChannels` channels, in channel order; the
  // buffer has as many channels as the mask selects. Frames.
  uint64_t SelectChannels(const void* src, uint32_t bits, bool isFloat, uint64_t frames, uint32_t srcChannels,
                          uint32_t mask, bool srcPlanar) noexcept;
  // Into a 32- or 64-bit float buffer, interleaved or mono, from frame `position`: each sample
  // of the selected channels becomes sample x dstGain + source sample x srcGain; the source
  // holds only the selected channels, interleaved. New frames mix into silence. The count, 0
  // when refused (also for an integer buffer).
  uint64_t MixAt(const void* src, uint32_t bits, bool isFloat, uint32_t mask, uint64_t position, uint64_t count,
                 double dstGain, double srcGain) noexcept;
  // Into a mono 32- or 64-bit float buffer from frame `position`: each interleaved source frame
  // of `srcChannels` channels averaged into one sample. The count, 0 when refused (also for an
  // integer buffer).
  uint64_t WriteDownmixAt(const void* src, uint32_t srcChannels, uint32_t bits, bool isFloat, uint64_t position,
                          uint64_t count) noexcept;

  // --- Between two buffers (the source needs a valid PCM format and data; not this buffer) ---

  // Frames from `srcPosition` (all that follow when `count` is 0) to `dstPosition`, growing
  // this buffer when shorter; any sample types, layouts and channel counts (extra channels of
  // this buffer become silence, extra source channels are dropped). The frames copied.
  uint64_t CopyFrames(const AudioBuffer& src, uint64_t dstPosition, uint64_t srcPosition, uint64_t count) noexcept;
  // Every source frame, converted; equal channel counts and layouts. The time stamp is not
  // copied. The source's frames.
  uint64_t ConvertFrom(const AudioBuffer& src) noexcept;
  // WriteChannelsByMask and SelectChannels with the source's samples, frames and layout.
  uint64_t WriteChannelsByMaskFrom(const AudioBuffer& src, uint32_t mask) noexcept;
  uint64_t SelectChannelsFrom(const AudioBuffer& src, uint32_t mask) noexcept;
  // MixAt with the source's frames from `srcPosition` (all that follow when `count` is 0); the
  // source is interleaved or mono and has as many channels as the mask selects here.
  uint64_t MixFrom(const AudioBuffer& src, uint32_t mask, uint64_t srcPosition, uint64_t dstPosition, uint64_t count,
                   double dstGain, double srcGain) noexcept;
  // WriteDownmixAt with the source's frames from `srcPosition` (all that follow when `count` is
  // 0); the source is interleaved or mono.
  uint64_t DownmixFrom(const AudioBuffer& src, uint64_t srcPosition, uint64_t dstPosition, uint64_t count) noexcept;

  // --- In place ---

  // Drops the first `count` frames (planes stay packed one after another); the frames left.
  // The time stamp is not changed.
  uint64_t DropFrontFrames(uint64_t count) noexcept;
  // Silence in the channels `mask` selects (channels from 32 up have no bit).
  void SilenceChannels(uint32_t mask) noexcept;
  // Silence in frames start .. start + count - 1, cut at the end; the whole range silences the
  // whole capacity.
  void SilenceFrames(uint64_t start, uint64_t count) noexcept;

 private:
  friend class ObjectPool<AudioBuffer>;
  friend class AudioBufferPtr;

  // The buffer's PCM description, present when the format is a valid PCM format.
  struct Pcm {
    uint32_t bits;
    bool isFloat;
    bool planar;
    uint32_t channels;
    uint32_t frameSize;
    uint64_t frames;
  };

  // Counts itself as a live "AudioBuffer"; only the pool makes buffers.
  AudioBuffer() noexcept;

  bool GetPcm(Pcm& pcm) const noexcept;
  // Sizes the data to `frames` frames for a write that fills it: without `keep`, old samples
  // need not survive (no planes are moved). With `keep`, the samples stay in their planes and
  // frames the buffer did not hold become silence. Updates pcm.frames; false when it fails.
  bool SizeForWrite(Pcm& pcm, uint64_t frames, bool keep) noexcept;
  // Grows for a write of `count` frames at `position`; new frames before the position (all new
  // frames with `silenceAll`) become silence. The count that fits; updates pcm.frames.
  uint64_t GrowForAt(Pcm& pcm, uint64_t position, uint64_t count, bool silenceAll) noexcept;
  void SilenceFrameRange(const Pcm& pcm, uint64_t first, uint64_t count) noexcept;

  SampleCounter _timestamp;
  AudioFormatPtr _format;
  AlignedMemoryBuffer _memory;
  impl::UsageCount _usageCount;
};

// The number of audio buffers alive now, as the usage counter "AudioBuffer" counts it (0 while
// counting is switched off).
int32_t GetLiveAudioBufferCount() noexcept;

}  // namespace media
