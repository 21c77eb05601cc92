#pragma once
// The format the audio processing module works a far end or an output in. The module takes 10 ms
// frames of exactly rate / 100 samples of every stream, while the processor cuts all its signals
// where the capture's 10 ms frames end. A signal whose 10 ms at those cuts are exactly one module
// frame of its own (the capture's rate, or 44.1, 32 or 16 kHz beside 48 kHz) is worked at its own
// rate; any other (22.05 or 11.025 kHz beside 48 or 44.1 kHz, whose frames would be half a sample
// or more short) is worked at the capture's rate and resampled on its way (RateBridge).

#include "media/audio_format.h"

namespace Media::AudioProcessing {

// Whether a signal of `format` beside a capture of `capture` is worked at its own rate.
bool FitsModuleFrames(const media::AudioFormat& format, const media::AudioFormat& capture);

// `format`, or its channels at the capture's rate when it does not fit the module's frames and
// can be resampled to the capture's rate.
media::AudioFormat ModuleFormat(const media::AudioFormat& format, const media::AudioFormat& capture);

}  // namespace Media::AudioProcessing
