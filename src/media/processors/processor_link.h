#pragma once
// What every processor of a pull chain holds: its upstream source and the description of its
// own stream, with the rule by which a processor tells its stream's buffers from others'. The
// first description that reaches a processor (by a request or a buffer) becomes its stream, as
// a copy; after that an offered description matches when it is the same object or has the same
// hash. An empty description matches nothing. One thread at a time (the chain's owner).

#include "media/buffers/media_buffer.h"
#include "media/interfaces/media_source.h"
#include "media/media_type.h"

namespace media {

struct ProcessorLink {
  MediaSourcePtr Source;
  MediaStreamDescPtr Stream;

  // Matches, adopting the description when none is stored yet.
  bool Matches(const MediaStreamDescPtr& offered);
  // Whether a description is stored and the offered one is it (queries adopt nothing).
  bool IsOwn(const MediaStreamDescPtr& offered) const noexcept;
  // Whether the buffer marks the end of the data of its own stream.
  bool IsOwnEnd(const MediaBuffer& buffer) const noexcept { return buffer.EndOfData && IsOwn(buffer.Stream); }
  // The next buffer from upstream; the empty buffer without a source.
  MediaBuffer Pull();
};

// What the audio processors share besides the link: they refuse video requests, answer their
// source, and keep a copy of the stream description they are given for audio.
template <typename Interface>
class AudioProcessor : public Interface {
 public:
  VideoCodecType SetVideoOutputType(VideoCodecType, const MediaStreamDescPtr&) override {
    return VideoCodecType::Undefined;
  }
  MediaSourcePtr GetSource() const override { return _link.Source; }
  void SetStreamDesc(const MediaStreamDescPtr& stream, MediaType kind) override {
    if (kind == MediaType::Audio) _link.Stream = CloneStreamDesc(stream);
  }

 protected:
  ProcessorLink _link;
};

}  // namespace media
