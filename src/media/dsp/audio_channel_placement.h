#pragma once
// How a producer is asked to lay out the samples it writes into someone else's storage.

#include <cstdint>

namespace dsp {

enum class AudioChannelPlacement : int32_t {
  Channel = 0,      // the samples of one channel, whose index comes with the request
  Interleaved = 1,  // interleaved frames of every channel
};

}  // namespace dsp
