#pragma once
// The input side of a processor: where an upstream source is connected. Answers the
// connection-point query.

#include "media/buffers/media_stream_desc.h"
#include "media/interfaces/media_iface_base.h"
#include "media/interfaces/media_source.h"
#include "media/media_type.h"

namespace media {

class IMediaConnPoint : public virtual IMediaIfaceBase {
 public:
  IMediaConnPoint* AsMediaConnPoint() override { return this; }

  // Sets the upstream source; an empty one disconnects.
  virtual void Connect(MediaSourcePtr source) = 0;
  virtual MediaSourcePtr GetSource() const = 0;
  // Sets the stream the processor works on, when `kind` is the processor's own media type;
  // any other kind is ignored.
  virtual void SetStreamDesc(const MediaStreamDescPtr& stream, MediaType kind) = 0;
};

}  // namespace media
