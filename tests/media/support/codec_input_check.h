#pragma once
// Checks of arbitrary bytes against the codecs' readers of outside input, shared by the seeded
// mutation tests and the libFuzzer targets. Each returns an empty text when every property holds,
// else what failed. Each call holds a use of the media library; a caller that makes many calls
// holds one too, so that the library is not started and torn down for every call.

#include <string>
#include <string_view>

namespace test_support {

// Byte 0 picks the decoder (Opus, compressed PCM, G.726) and byte 1 its set-up, byte 2 the output
// buffer's type, channels and position, byte 3 its length; the rest is packets, each after a
// length byte (0: a lost packet). Every packet is asked about and decoded in turn.
std::string CheckDecoderInput(std::string_view bytes);

// The bytes as a JSON text read by the Opus, compressed-PCM and G.726 parameter readers and by
// the audio format reader; whatever they accept must write and read back unchanged.
std::string CheckParametersInput(std::string_view bytes);

}  // namespace test_support
