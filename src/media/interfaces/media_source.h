#pragma once
// A link of the media graph that delivers media buffers when pulled: a media file, a media
// file's stream, or the output side of a processor. Answers the source query. One thread at a
// time (the chain's owner).

#include <cstdint>
#include <memory>

#include "media/audio_codec_type.h"
#include "media/buffers/media_stream_desc.h"
#include "media/interfaces/media_iface_base.h"
#include "media/video/video_types.h"

namespace media {

class MediaBuffer;

class IMediaSource : public virtual IMediaIfaceBase {
 public:
  IMediaSource* AsMediaSource() override { return this; }

  // Fills `buffer` with the next buffer: the empty buffer when there is none now, which a
  // stream's source marks as the end of the data once the stream will deliver no more.
  virtual void GetMediaData(MediaBuffer& buffer) = 0;
  // Asks that the audio of the described stream come as `type`: the type that will come, or
  // Undefined when refused or the stream is not this link's. Undefined as `type` only asks.
  virtual AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) = 0;
  // The video twin; audio links answer Undefined.
  virtual VideoCodecType SetVideoOutputType(VideoCodecType type, const MediaStreamDescPtr& stream) = 0;
  // Asks for buffers of `frames` frames: the size in force, 0 when not supported.
  virtual uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) = 0;
};

using MediaSourcePtr = std::shared_ptr<IMediaSource>;

}  // namespace media
