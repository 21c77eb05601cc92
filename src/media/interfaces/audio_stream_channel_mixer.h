#pragma once
// A processor that changes the channel count of one audio stream. Answers its own query.

#include <cstdint>

#include "media/interfaces/media_processor.h"

namespace media {

class IAudioStreamChannelMixer : public IMediaProcessor {
 public:
  IAudioStreamChannelMixer* AsAudioStreamChannelMixer() override { return this; }
  // Each value that is not 0 replaces the stored one (the first buffer supplies input channels
  // and rate left at 0). Whether the output channel count is known.
  virtual bool Configure(uint32_t inputChannels, uint32_t outputChannels, uint32_t rate) = 0;
};

}  // namespace media
