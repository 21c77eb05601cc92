#include "media/files/media_file_channels.h"

#include "media/buffers/media_buffer.h"
#include "media/files/media_file.h"

namespace media {

void MediaFileAudioChannel::GetMediaData(MediaBuffer& buffer) {
  buffer = MediaBuffer();
  if (_owner == nullptr) return;
  buffer.Audio = _owner->ReadAudio(_index);
  buffer.Stream = Stream;
  // The file reads nothing while its media queue holds a buffer; a read that gives nothing with
  // the queue empty is the end of the stream (or of what can be read of it).
  buffer.EndOfData = !buffer.Audio && _owner->_queue.empty();
}

AudioCodecType MediaFileAudioChannel::SetAudioOutputType(AudioCodecType, const MediaStreamDescPtr&) {
  return StreamingFormat ? StreamingFormat->GetCodecType() : AudioCodecType::Undefined;
}

uint64_t MediaFileAudioChannel::SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) {
  if (!IsSameStream(stream, Stream)) return 0;
  FramesPerBuffer = frames;
  return frames;
}

void MediaFileAudioChannel::Empty() noexcept {
  static_cast<MediaFileStreamRecord&>(*this) = MediaFileStreamRecord();
  FramesPerBuffer = 0;
  _owner = nullptr;
}

void MediaFileVideoChannel::GetMediaData(MediaBuffer& buffer) {
  buffer = MediaBuffer();
  if (_owner == nullptr) return;
  buffer.Video = _owner->ReadVideo(_index);
  buffer.Stream = Stream;
}

VideoCodecType MediaFileVideoChannel::SetVideoOutputType(VideoCodecType, const MediaStreamDescPtr&) {
  return StreamingFormat ? StreamingFormat->GetCodecType() : VideoCodecType::Undefined;
}

void MediaFileVideoChannel::Empty() noexcept {
  static_cast<MediaFileStreamRecord&>(*this) = MediaFileStreamRecord();
  _owner = nullptr;
}

}  // namespace media
