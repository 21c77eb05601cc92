/*
 * Derives one time for a buffer from its parts, trying audio first and falling through to video
 * when the audio rate is 0.
 */
#include "media/buffers/media_buffer.h"

namespace media {

int64_t MediaBuffer::GetTimeMicroseconds() const noexcept {
  if (Audio && Audio->GetSampleFreq() != 0) {
    return SampleCounter(Audio->GetTimestamp(), Audio->GetSampleFreq()).ToMicroseconds();
  }
  if (Video && Video->GetTimestamp().Base.IsValid()) return Video->GetTimestamp().ToMicroseconds();
  return 0;
}

}  // namespace media
