/*
 * Reads what a run leaves on disk, namely text logs, WAV recordings and JSON records, and puts
 * their times on one scale, seconds since 1970, so that they can be compared. The log readers take
 * their files from FilesUnder in path order and turn local dates into that scale through
 * LocalSeconds. The JSON readers share ReadJson and SpansOf, which throw with the file's name on
 * bad input. HeldSpans then widens and merges spans from any of these sources.
 */
#include "drift/run_records.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace drift_bench {

namespace stdfs = std::filesystem;

namespace {

// Seconds since 1970 of a local time.
double LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  // std::tm counts years from 1900 and months from 0, so 2024/03 is stored as 124 and 2.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies; 0 would shift
  // summer times by the saving.
  local.tm_isdst = -1;
  return static_cast<double>(std::mktime(&local));
}

std::vector<stdfs::path> FilesUnder(const stdfs::path& folder, const std::string& extension) {
  std::vector<stdfs::path> files;
  // With the error code, a folder that cannot be opened yields an empty list instead of an
  // exception.
  std::error_code error;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  // Directory iteration has no set order, and both log readers join the files in the order
  // returned here.
  std::sort(files.begin(), files.end());
  return files;
}

nlohmann::json ReadJson(const stdfs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  const nlohmann::json value = nlohmann::json::parse(in, nullptr, false);
  if (value.is_discarded() || !value.is_object()) throw std::runtime_error(file.string() + " is not a JSON object");
  return value;
}

// The spans of an array of {"from_s": T, "to_s": T} objects.
std::vector<Span> SpansOf(const nlohmann::json& array, const stdfs::path& file) {
  std::vector<Span> spans;
  if (!array.is_array()) throw std::runtime_error(file.string() + ": no array of spans");
  for (const nlohmann::json& each : array) {
    if (!each.is_object() || !each.contains("from_s") || !each["from_s"].is_number() || !each.contains("to_s") ||
        !each["to_s"].is_number()) {
      throw std::runtime_error(file.string() + ": a span without from_s and to_s");
    }
    spans.push_back({each["from_s"].get<double>(), each["to_s"].get<double>()});
  }
  return spans;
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

// Finds the start of the line that holds `at` and reads the stamp there; a line without all seven
// fields gives nullopt. The last field is read as a whole number of milliseconds, so "05.250" adds
// 0.25 s.
std::optional<double> LineTime(const std::string& log, size_t at) {
  const size_t newline = log.rfind('\n', at);
  const size_t begin = newline == std::string::npos ? 0 : newline + 1;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  if (std::sscanf(log.c_str() + begin, "%d/%d/%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second, &milli) != 7) {
    return std::nullopt;
  }
  return LocalSeconds(year, month, day, hour, minute, second) + milli / 1000.0;
}

PlayedAudio ReadPlaybackLog(const stdfs::path& folder) {
  PlayedAudio played;
  rtp_peer::WavAudio& all = played.audio;
  const std::vector<stdfs::path> files = FilesUnder(folder, ".wav");
  for (const stdfs::path& file : files) {
    const rtp_peer::WavAudio part = rtp_peer::ReadWav(file);
    // The samples of all files go into one interleaved vector described by a single rate and
    // channel count, so a change of format midway cannot be represented.
    if (all.channels != 0 && (part.channels != all.channels || part.sampleRate != all.sampleRate)) {
      throw std::runtime_error(file.string() + ": another format than the files before it");
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const std::string named = file.parent_path().filename().string() + " " + file.stem().string();
    // The start is worked out backwards from the first file after the opening one whose folder and
    // file name give a date and time. With 2 channels at 48000 Hz, 2400000 samples gathered so far
    // are 25 s, so a file named for 12:01:00 puts the start at 12:00:35. This must run before the
    // file's own samples are appended. With a single file the start stays unset.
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

MachineHolds ReadMachineHolds(const stdfs::path& file) {
  const nlohmann::json watch = ReadJson(file);
  MachineHolds holds;
  holds.spans = SpansOf(watch.value("holds", nlohmann::json()), file);
  holds.realTime = watch.value("real_time", false);
  holds.thresholdMs = watch.value("threshold_ms", 0);
  return holds;
}

ProgramStops ReadProgramStops(const stdfs::path& file) {
  const nlohmann::json stopper = ReadJson(file);
  ProgramStops stops;
  stops.spans = SpansOf(stopper.value("stops", nlohmann::json()), file);
  stops.stopMs = stopper.value("stop_ms", 0);
  stops.everySeconds = stopper.value("every_s", 0);
  stops.realTime = stopper.value("real_time", false);
  return stops;
}

SendStalls ReadSendStalls(const stdfs::path& verdict) {
  const nlohmann::json value = ReadJson(verdict);
  SendStalls stalls;
  // A verdict without stalls is valid and gives no spans and a worst lateness of 0.
  if (!value.contains("send_stalls")) return stalls;
  stalls.spans = SpansOf(value["send_stalls"], verdict);
  for (const nlohmann::json& each : value["send_stalls"]) {
    if (each.contains("worst_late_ms") && each["worst_late_ms"].is_number()) {
      stalls.worstLateMs = std::max(stalls.worstLateMs, each["worst_late_ms"].get<double>());
    }
  }
  return stalls;
}

std::vector<Span> HeldSpans(std::vector<Span> holds, double recoverySeconds) {
  constexpr double kBefore = 0.1;  // the log's times are to the millisecond, the holds' finer
  // The merge compares each span with the last one kept only, which works because the starts
  // ascend.
  std::sort(holds.begin(), holds.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  std::vector<Span> spans;
  for (const Span& hold : holds) {
    const Span span{hold.from - kBefore, hold.to + recoverySeconds};
    if (!spans.empty() && span.from <= spans.back().to) {
      // A hold can lie inside an earlier, longer one, so the later end is kept rather than the
      // newer.
      spans.back().to = std::max(spans.back().to, span.to);
    } else {
      spans.push_back(span);
    }
  }
  return spans;
}

}  // namespace drift_bench
