#pragma once
// The pre-rollers' interfaces: a processor that hides everything of its stream before a wanted
// position, given as a sample position (audio) or a frame number (video) at the stream's own
// rate. The video pre-roller answers its own query; the audio one only the processor queries.

#include <cstdint>

#include "media/interfaces/media_processor.h"

namespace media {

class IAudioPcmPrerollProcessor : public IMediaProcessor {
 public:
  // Resets the pre-roller and arms it with the position.
  virtual void SetPrerollPosition(int64_t position) = 0;
};

class IVideoPrerollProcessor : public IMediaProcessor {
 public:
  IVideoPrerollProcessor* AsVideoPrerollProcessor() override { return this; }
  virtual void SetPrerollPosition(int64_t position) = 0;
};

}  // namespace media
