#pragma once
// The audio log files an ingest left, and the pitch of the tone in them, judged from outside:
// ffprobe reads a file's rate and channels, ffmpeg decodes it, and the tone's frequency is
// counted from the decoded samples at the rate the file's header gives.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ingest_test {

// The files below `folder` (at any depth) whose path has a folder named `direction` ("Capture",
// "Playback"), sorted by path: the files of one date in the order they were begun.
std::vector<std::filesystem::path> AudioLogFiles(const std::filesystem::path& folder, const char* direction);

// A run of log files at one rate as ffprobe and ffmpeg see them: the rate and channels of their
// headers, the files (path and size), and the frequency of the tone on the first channel of their
// decoded samples (0 when none is found).
struct LoggedTone {
  uint32_t rate = 0;
  uint32_t channels = 0;
  std::vector<std::string> files;
  double frequency = 0;
};
// The runs, one line each, for a failure's message.
std::string Describe(const std::vector<LoggedTone>& runs);
// The files in order, those that follow one another at the same rate and channels taken as one
// run: a logger also begins a new file at every period (a minute for the ingest's logs), which a
// test on the real clock may cross. A file ffprobe cannot read is a run of rate 0.
std::vector<LoggedTone> ReadLoggedTones(const std::vector<std::filesystem::path>& files);

// Waits until the run at `index` of the `direction` logs below `folder` holds the tone of
// `toneHz` (within 2 %), reading the files from outside while the logger writes them; false
// after `timeout`. The tone reaches a log only once the stream at its
// rate runs, which a loaded machine can hold back for seconds.
bool WaitForLoggedTone(const std::filesystem::path& folder, const char* direction, size_t index, double toneHz,
                       std::chrono::milliseconds timeout);

// The frequency of the tone on the first channel of interleaved `samples` at `rate`: the median
// over runs of ten cycles between rising crossings through a band around 0, so that silence and
// the clicks around a stream's (re)start do not count.
double ToneFrequency(const std::vector<float>& samples, uint32_t channels, uint32_t rate);

}  // namespace ingest_test
