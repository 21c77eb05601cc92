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

  // Drops the upstream source and every setting: back to the state after creation.
  virtual void Clear() = 0;
  // Drops the state of the stream in passage (positions, partial buffers, codec state) and
  // keeps the settings: the stream was repositioned or its source changed.
  virtual void Reset() = 0;
};

using MediaProcessorPtr = std::shared_ptr<IMediaProcessor>;

}  // namespace media
