#pragma once
// A link of the media graph that delivers media buffers when pulled: a media file's channel, or
// the output side of a processor. Answers the source query.

#include "media/interfaces/media_iface_base.h"

namespace media {

class IMediaSource : public virtual IMediaIfaceBase {
 public:
  IMediaSource* AsMediaSource() override { return this; }
};

}  // namespace media
