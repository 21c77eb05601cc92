#pragma once
// What the G.726 encoder and decoder check alike before they set up their coder.

namespace g726 {
class CodecImplG7XX;
}

namespace media {

class AudioBufferPtr;
class AudioFormat;
struct G726AudioCodecParametersData;

// The format's parameters when it is a valid G726 format at 8000 Hz, mono, with G.726 parameters
// of a known bit rate, linear coding and a frame of 1 to 8000 samples that fills whole bytes;
// null otherwise.
const G726AudioCodecParametersData* CheckG726Format(const AudioFormat& format);

// Sets `coder` up for the parameters and makes the 16-bit mono conversion buffer of one frame;
// false when either fails.
bool SetUpG726Coder(const G726AudioCodecParametersData& parameters, g726::CodecImplG7XX& coder,
                    AudioBufferPtr& conversion);

}  // namespace media
