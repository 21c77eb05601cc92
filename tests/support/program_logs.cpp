/*
 * Reads the text logs and WAV recordings of a run back from disk and puts both on one time scale,
 * so that a log line can be set against a moment in the audio. Files are gathered recursively and
 * joined in path order. The log stays one string in which lines are addressed by byte offset: a
 * search hit is widened to its line, and the stamp at the line's start is parsed. Stamps and WAV
 * names go through the same local-time conversion, which makes their results comparable.
 */
#include "support/program_logs.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace program_logs {

namespace stdfs = std::filesystem;

namespace {

constexpr size_t kLineTextLimit = 200;

// Seconds since 1970 of a local time.
double LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // With -1 mktime itself finds out whether daylight saving held on that date.
  local.tm_isdst = -1;
  return static_cast<double>(std::mktime(&local));
}

std::vector<stdfs::path> FilesUnder(const stdfs::path& folder, const std::string& extension) {
  std::vector<stdfs::path> files;
  // With an error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::string ReadDebugLog(const stdfs::path& appFolder) {
  std::string text;
  for (const stdfs::path& file : FilesUnder(appFolder / "trevanna.logs", ".log")) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

std::optional<double> LineTime(const std::string& log, size_t at) {
  const size_t newline = log.rfind('\n', at);
  const size_t begin = newline == std::string::npos ? 0 : newline + 1;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  // All seven numbers must be read, or the line counts as having no time. A last number of 250
  // adds 0.25 s.
  if (std::sscanf(log.c_str() + begin, "%d/%d/%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second, &milli) != 7) {
    return std::nullopt;
  }
  return LocalSeconds(year, month, day, hour, minute, second) + milli / 1000.0;
}

std::vector<TimedLine> LinesHolding(const std::string& log, const std::vector<std::string>& texts, size_t from) {
  std::vector<TimedLine> lines;
  for (const std::string& text : texts) {
    // The search goes on one byte after each hit, so a line with two hits is listed twice.
    for (size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1)) {
      const std::optional<double> time = LineTime(log, at);
      if (!time) continue;
      const size_t newline = log.rfind('\n', at);
      const size_t begin = newline == std::string::npos ? 0 : newline + 1;
      // npos is the largest size_t, so a last line without a newline ends at the log's size.
      const size_t end = std::min(log.find('\n', at), log.size());
      lines.push_back({*time, log.substr(begin, std::min(end - begin, kLineTextLimit))});
    }
  }
  // Hits were gathered text by text; sorting merges them, and equal times keep the order in which
  // they were found.
  std::stable_sort(lines.begin(), lines.end(), [](const TimedLine& a, const TimedLine& b) { return a.time < b.time; });
  return lines;
}

PlayedAudio ReadPlaybackLog(const stdfs::path& folder) {
  PlayedAudio played;
  rtp_peer::WavAudio& all = played.audio;
  const std::vector<stdfs::path> files = FilesUnder(folder, ".wav");
  for (const stdfs::path& file : files) {
    const rtp_peer::WavAudio part = rtp_peer::ReadWav(file);
    if (all.channels != 0 && (part.channels != all.channels || part.sampleRate != all.sampleRate)) {
      throw std::runtime_error(file.string() + ": another format than the files before it");
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const std::string named = file.parent_path().filename().string() + " " + file.stem().string();
    // Must run before this file's samples are appended: the start is the time in its name less the
    // audio gathered so far. With 1440000 stereo samples at 48000 Hz (15 s) before a file named
    // 10-01-00, it is 10:00:45.
    if (!played.start && &file != &files.front() && all.channels > 0 && all.sampleRate > 0 &&
        std::sscanf(named.c_str(), "%d-%d-%d %d-%d-%d", &year, &month, &day, &hour, &minute, &second) == 6) {
      played.start = LocalSeconds(year, month, day, hour, minute, second) -
                     static_cast<double>(all.samples.size() / all.channels) / all.sampleRate;
    }
    all.sampleRate = part.sampleRate;
    all.channels = part.channels;
    all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
  }
  return played;
}

}  // namespace program_logs
