#pragma once
// The writer a stretch buffer calls to let its producer write samples straight into the
// buffer's storage instead of copying them in.

#include <cstdint>
#include <functional>
#include <optional>

#include "media/dsp/audio_channel_placement.h"
#include "media/time/sample_counter.h"

namespace Media {

// Called with a destination inside the buffer's storage (32-bit float samples), the frames to
// write there, the frame offset of that piece within the whole push, the placement, and the
// channel (absent for interleaved frames). A push may call it twice, once per contiguous piece.
using StretchBufferWriter =
    std::function<void(float* destination, const media::SampleCounter& frames, const media::SampleCounter& offset,
                       dsp::AudioChannelPlacement placement, std::optional<uint64_t> channel)>;

}  // namespace Media
