#pragma once
// Checks of arbitrary bytes against the MPEG decoder, shared by its seeded mutation tests and
// its libFuzzer target. Returns an empty text when every property holds, else what failed.

#include <string>
#include <string_view>

namespace test_support {

// Byte 0 picks the output (bits 0-1 the sample type, bit 2 stereo) and the room of each decode
// call (bits 3-7), byte 1 the size of the pieces fed (bits 3-7) and the frames FindSync wants
// (bits 0-2); the rest is the stream. The stream is searched with FindSync, read with Parse and
// decoded in pieces; no call may write past the room it was given, report what it did not do or
// go on without end.
std::string CheckMpegDecoderInput(std::string_view bytes);

}  // namespace test_support
