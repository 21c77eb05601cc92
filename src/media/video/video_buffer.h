#pragma once
// One video frame (raw pixels or a compressed access unit) with its media::VideoFormat and its
// presentation time, the counterpart of media::AudioBuffer. Made by the process-wide video
// buffer pool and passed around as a media::VideoBufferPtr; an empty handle stands for no video
// wherever a media buffer carries only audio. No lock: the thread that fills a buffer owns it
// until it hands a handle on.

#include <cstdint>
#include <memory>

#include "media/impl/usage_count.h"
#include "media/memory/aligned_memory_buffer.h"
#include "media/time/media_time.h"
#include "media/video/video_format.h"

namespace media {

template <typename T>
class ObjectPool;

class VideoBuffer {
 public:
  virtual ~VideoBuffer() = default;
  VideoBuffer(const VideoBuffer&) = delete;
  VideoBuffer& operator=(const VideoBuffer&) = delete;

  // A present, valid format is shared, the data emptied (made when missing) and the time stamp
  // set to {0, the format's frame rate}: true. Otherwise the time stamp is cleared, existing data
  // emptied, the old format pointer kept: false.
  bool SetFormat(const VideoFormatPtr& format) noexcept;
  // Sizes the data to `bytes` (made when missing); false when that fails.
  bool Allocate(uint64_t bytes) noexcept;
  // Takes the other buffer's bytes when both have the same codec type and picture size (a
  // buffer without a valid format, data or time base counts as 0 x 0); otherwise nothing.
  void CopyFrom(const VideoBuffer& other) noexcept;

  const VideoFormatPtr& GetFormat() const noexcept { return _format; }
  // Null without data.
  uint8_t* GetData() noexcept { return _data ? _data->GetData() : nullptr; }
  const uint8_t* GetData() const noexcept { return _data ? _data->GetData() : nullptr; }
  uint64_t GetDataSize() const noexcept { return _data ? _data->GetSize() : 0; }

  // Value: the frame number; Base: the format's frame rate.
  const MediaTime& GetTimestamp() const noexcept { return _timestamp; }
  void SetTimestamp(const MediaTime& timestamp) noexcept { _timestamp = timestamp; }
  // One frame after the time stamp; cleared when its base is invalid.
  MediaTime GetEndTimestamp() const noexcept;
  double GetTimestampSeconds() const noexcept { return _timestamp.ToSeconds(); }

 private:
  friend class ObjectPool<VideoBuffer>;

  // Counts itself as a live "VideoBuffer"; only the pool makes buffers.
  VideoBuffer() noexcept;

  // Whether the buffer is complete (time base, valid format, data), and then its picture size.
  bool GetPicture(VideoCodecType& type, uint32_t& width, uint32_t& height) const noexcept;

  MediaTime _timestamp;
  VideoFormatPtr _format;
  std::shared_ptr<AlignedMemoryBuffer> _data;
  impl::UsageCount _usageCount;
};

// The number of video buffers alive now, as the usage counter "VideoBuffer" counts it (0 while
// counting is switched off or the process has no environment).
int32_t GetLiveVideoBufferCount() noexcept;

}  // namespace media
