#pragma once
// Checks of arbitrary bytes as a media file, shared by the seeded mutation tests and the
// libFuzzer targets: the bytes are opened as a WAVE file (or an MPEG audio file, whose tags and
// frames are also walked by a parser building a full index), and when they open the stream is
// set up as PCM, delivered to its end, positioned and delivered again. Every call must end, every
// buffer be whole and follow the one before, a positioned stream start at or after its
// position, and no read take more than 16 MiB. Returns an empty text when every property holds,
// else what failed. Each check starts the media library if no caller keeps it running.

#include <string>
#include <string_view>

namespace test_support {

std::string CheckWaveFileInput(std::string_view bytes);
std::string CheckMpegFileInput(std::string_view bytes);

}  // namespace test_support
