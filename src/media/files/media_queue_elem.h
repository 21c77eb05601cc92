#pragma once
// An element of a media file's queue, in which the buffers of all its streams wait to be handed
// out in time order: the stream's index and the buffer, counted as a live "MediaQueueElem".

#include <cstdint>
#include <map>

#include "media/buffers/media_buffer.h"
#include "media/impl/usage_count.h"

namespace media {

struct MediaQueueElem {
  MediaQueueElem(uint64_t index, MediaBuffer buffer) noexcept;
  MediaQueueElem(const MediaQueueElem&) = delete;
  MediaQueueElem& operator=(const MediaQueueElem&) = delete;

  uint64_t StreamIndex;
  MediaBuffer Buffer;

 private:
  impl::UsageCount _usageCount;
};

// Keyed by the buffer's time in microseconds; equal keys keep their order of insertion.
using MediaQueue = std::multimap<int64_t, MediaQueueElem>;

// The number of queue elements alive now, as the usage counter "MediaQueueElem" counts it.
int32_t GetLiveMediaQueueElemCount() noexcept;

}  // namespace media
