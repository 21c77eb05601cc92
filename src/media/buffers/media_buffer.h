#pragma once
// The unit every media source delivers: an audio part, a video part (either may be empty) and
// the description of the stream they belong to. A buffer without audio and video is the empty
// buffer: a source that has nothing now, or, marked as the end of the data, a stream whose
// source will deliver no more (the processors of a chain then hand on what they still hold
// before they hand the mark on). A value; the parts are shared handles.

#include <cstdint>

#include "media/buffers/audio_buffer_ptr.h"
#include "media/buffers/media_stream_desc.h"
#include "media/video/video_buffer_ptr.h"

namespace media {

class MediaBuffer {
 public:
  MediaBuffer() = default;
  MediaBuffer(AudioBufferPtr audio, MediaStreamDescPtr stream) noexcept
      : Audio(std::move(audio)), Stream(std::move(stream)) {}
  MediaBuffer(const MediaBuffer&) = default;
  MediaBuffer& operator=(const MediaBuffer&) = default;
  // Moving shares the audio and video parts (the source keeps them) and moves the description.
  MediaBuffer(MediaBuffer&& other) noexcept
      : Audio(other.Audio), Video(other.Video), Stream(std::move(other.Stream)), EndOfData(other.EndOfData) {}
  // Assigning from a temporary takes all three parts.
  MediaBuffer& operator=(MediaBuffer&& other) noexcept = default;
  virtual ~MediaBuffer() = default;

  // Neither audio nor video (the description does not count).
  bool IsEmpty() const noexcept { return !Audio && !Video; }
  // The audio part's time stamp in microseconds when it has a rate, else the video part's
  // presentation time when its base is valid, else 0.
  int64_t GetTimeMicroseconds() const noexcept;

  AudioBufferPtr Audio;
  VideoBufferPtr Video;
  MediaStreamDescPtr Stream;
  // Set only on an empty buffer: the stream of `Stream` has ended.
  bool EndOfData = false;
};

}  // namespace media
