#include "media/processors/prerollers.h"

namespace media {

void AudioPcmPreroller::GetMediaData(MediaBuffer& buffer) {
  buffer = _link.Pull();
  while (buffer.Audio && !IsEmptyStream(buffer.Stream) && _link.Matches(buffer.Stream)) {
    const int64_t start = buffer.Audio->GetTimestamp();
    if (start >= _position) return;
    // The frames before the position; the difference of two signed values fits unsigned.
    const uint64_t before = static_cast<uint64_t>(_position) - static_cast<uint64_t>(start);
    if (buffer.Audio->GetNumFrames() > before) {
      buffer.Audio->DropFrontFrames(before);
      buffer.Audio->AdvanceTimestamp(static_cast<int64_t>(before));
      return;
    }
    // Wholly before the position.
    buffer = _link.Pull();
  }
}

void VideoPreroller::GetMediaData(MediaBuffer& buffer) {
  buffer = _link.Pull();
  while (buffer.Video && !IsEmptyStream(buffer.Stream) && _link.Matches(buffer.Stream) &&
         buffer.Video->GetTimestamp().Value < _position) {
    buffer = _link.Pull();
  }
}

}  // namespace media
