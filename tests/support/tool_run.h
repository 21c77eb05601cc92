#pragma once
// Runs the reference tools the tests compare against or make their signals with (soxi, ffprobe,
// ffmpeg, lame, twolame, espeak-ng) as child processes and hands back what they print.

#include <map>
#include <string>
#include <vector>

namespace test_support {

struct ToolResult {
  int exitCode = -1;  // -1 when the program could not be started or did not exit normally
  std::string out;    // standard output, bytes as written
  std::string err;    // standard error
};

// Runs argv[0] (found on PATH) with the arguments and waits for it.
ToolResult RunTool(const std::vector<std::string>& argv);

// The entries of ffprobe's first audio stream ("codec_name", "sample_rate", "channels",
// "bits_per_sample", "bit_rate", "duration", ...) by name; empty when ffprobe fails. With
// `countFrames` also "nb_read_frames".
std::map<std::string, std::string> ProbeStream(const std::string& path, bool countFrames = false);

// The file decoded by ffmpeg (with the given decoder, or ffmpeg's choice when empty) into
// interleaved 32-bit floats. `errors` receives what ffmpeg reported at level "error".
std::vector<float> DecodeToFloat(const std::string& path, const std::string& decoder,
                                 int channels, std::string* errors = nullptr);

}  // namespace test_support
