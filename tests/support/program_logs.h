#pragma once
// What a run of the program leaves in its application folder, read back for a judgement of the
// run: the debug log with its lines' times, and the playback log's WAV files. Times are seconds
// since 1970.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wav_file.h"

namespace program_logs {

// The debug log files under `appFolder`/trevanna.logs, joined in name order.
std::string ReadDebugLog(const std::filesystem::path& appFolder);

// The time of the debug-log line holding `at` ("YYYY/MM/DD HH:MM:SS.mmm @ ...", local time);
// none for a line without its time.
std::optional<double> LineTime(const std::string& log, size_t at);

// Every line of `log` from byte `from` on that holds one of `texts`, in order of time; a line
// without its time is left out. Each text is cut to its first 200 characters.
struct TimedLine {
  double time = 0;
  std::string text;
};
std::vector<TimedLine> LinesHolding(const std::string& log, const std::vector<std::string>& texts, size_t from = 0);

// The playback log's files, joined, and the time of their first sample. The log starts a file at
// each minute of the clock, named by the local time it starts ("<YYYY-MM-DD>/HH-MM-SS.wav"), so
// the second file anchors the first sample; a run shorter than that has no start.
struct PlayedAudio {
  rtp_peer::WavAudio audio;
  std::optional<double> start;
};
PlayedAudio ReadPlaybackLog(const std::filesystem::path& folder);

}  // namespace program_logs
