#pragma once
// The input side of a processor: where an upstream source is connected. Answers the
// connection-point query.

#include "media/interfaces/media_iface_base.h"

namespace media {

class IMediaConnPoint : public virtual IMediaIfaceBase {
 public:
  IMediaConnPoint* AsMediaConnPoint() override { return this; }
};

}  // namespace media
