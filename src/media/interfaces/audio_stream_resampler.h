#pragma once
// A processor that changes the sample rate of one audio stream. Answers its own query.

#include <cstdint>

#include "media/interfaces/media_processor.h"

namespace media {

class IAudioStreamResampler : public IMediaProcessor {
 public:
  IAudioStreamResampler* AsAudioStreamResampler() override { return this; }
  // False, storing nothing, when any value is 0.
  virtual bool Configure(uint32_t channels, uint32_t inputRate, uint32_t outputRate) = 0;
};

}  // namespace media
