#pragma once
// A processing link of the media graph: a source towards its consumer and a connection point
// towards its upstream source. Answers the source, connection-point and processor queries; the
// interfaces of the individual processors derive from it and answer their own query too.

#include "media/interfaces/media_conn_point.h"
#include "media/interfaces/media_source.h"

namespace media {

class IMediaProcessor : public IMediaSource, public IMediaConnPoint {
 public:
  IMediaProcessor* AsMediaProcessor() override { return this; }
};

}  // namespace media
