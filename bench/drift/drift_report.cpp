// The drift run's report on one run of the program: what an operator would have heard of the
// server's tone once the playback settled.
//   drift_report APP_FOLDER [--tone HZ] [--after S] [--pitch-seconds S] [--holds FILE] [--stops FILE]
// From the application folder's debug log (its soxr buffer's trace and state lines) and playback
// log it prints every under- and overflow line, and sync error, from `--after` seconds (default
// 10) past the buffer's first "HandleRatio:" line on; the worst 20 ms block of the played tone
// (default 440 Hz, each block fitted at its own pitch, so that clicks and gaps count and a pitch
// a few ppm off does not) from `--after` seconds of the playback log on, and the second it lies
// in; and the tone's pitch over the last `--pitch-seconds` (default 300). With the hold watch's
// output (`--holds`) and the fake servers' verdict (APP_FOLDER/servers/server-A.json), each line
// and block is also set beside the spans where the machine or A's sender was held, and the 2 s
// the buffer's control takes to recover from them. With the stopper's output (`--stops`) the
// program's stops count as holds too, and the report also gives, apart from the other holds, the
// lines of each kind and the worst block outside the stops and the 2 s after each, and lists the
// stops. Exits 1 when the records are missing.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "drift/hold_records.h"
#include "support/program_logs.h"
#include "rtp_side.h"

namespace {

namespace stdfs = std::filesystem;
using namespace drift_bench;
using program_logs::PlayedAudio;

constexpr double kRecoverySeconds = 2;  // the control's recovery after a hold
constexpr double kCleanDb = 40;         // a block below this is heard as a click or gap
constexpr const char* kLineKinds[] = {"Total underflow", "Total overflow", "OnSyncError"};
constexpr size_t kKindCount = std::size(kLineKinds);

struct Options {
  stdfs::path folder;
  double toneHz = 440;
  double after = 10;
  double pitchSeconds = 300;
  stdfs::path holds;
  stdfs::path stops;
};

// The spans the judgement sets apart, each widened by the recovery after it.
struct Held {
  std::vector<Span> all;      // every kind of hold, the stops among them
  std::vector<Span> stopped;  // the program's stops alone
};

struct Line {
  double at = 0;    // seconds past the first ratio line
  size_t kind = 0;  // in kLineKinds
  bool held = false;
  bool stopped = false;
  std::string text;
};

bool Within(const std::vector<Span>& spans, double time) {
  return std::any_of(spans.begin(), spans.end(), [&](const Span& span) { return span.Holds(time); });
}

// Where the soxr buffer's lines start: the first ratio line, its place in the log and its time.
struct BufferStart {
  size_t at = 0;
  double time = 0;
};

BufferStart FindBufferStart(const std::string& log) {
  const size_t first = log.find("HandleRatio:");
  if (first == std::string::npos) throw std::runtime_error("the debug log has no \"HandleRatio:\" line: the soxr buffer never ran");
  const std::optional<double> time = program_logs::LineTime(log, first);
  if (!time) throw std::runtime_error("the first \"HandleRatio:\" line has no time");
  return {first, *time};
}

// The under- and overflow lines and sync errors past `after` seconds of the first ratio line.
std::vector<Line> BufferErrorLines(const std::string& log, const BufferStart& start, double after, const Held& held) {
  std::vector<Line> lines;
  for (size_t kind = 0; kind < kKindCount; ++kind) {
    for (size_t at = log.find(kLineKinds[kind], start.at); at != std::string::npos; at = log.find(kLineKinds[kind], at + 1)) {
      const std::optional<double> time = program_logs::LineTime(log, at);
      if (!time || *time - start.time <= after) continue;
      const size_t begin = log.rfind('\n', at) + 1;
      const size_t end = log.find('\n', at);
      lines.push_back({*time - start.time, kind, Within(held.all, *time), Within(held.stopped, *time),
                       log.substr(begin, std::min<size_t>(end - begin, 200))});
    }
  }
  return lines;
}

// The worst 20 ms block of each second of the played tone from `after` on; -200 for a second
// without one.
std::vector<double> SecondsDb(const rtp_peer::WavAudio& audio, const Options& options) {
  std::vector<double> seconds;
  const size_t frames = audio.channels == 0 ? 0 : audio.samples.size() / audio.channels;
  const size_t rate = audio.sampleRate;
  for (size_t second = static_cast<size_t>(options.after); rate > 0 && (second + 1) * rate <= frames; ++second) {
    rtp_peer::WavAudio part{audio.sampleRate, audio.channels, {}};
    part.samples.assign(audio.samples.begin() + static_cast<ptrdiff_t>(second * rate * audio.channels),
                        audio.samples.begin() + static_cast<ptrdiff_t>((second + 1) * rate * audio.channels));
    const fake_servers::ToneCheck check =
        fake_servers::CheckTone(part, options.toneHz, 0, fake_servers::ToneFit::Drifting, 0.02);
    seconds.push_back(check.blocks > 0 ? check.minSnrDb : -200);
  }
  return seconds;
}

struct BlockFigures {
  double worstDb = 200;
  double worstSecond = 0;
  size_t seconds = 0;  // judged: those that meet no held span
  size_t secondsBelowClean = 0;
};

// The seconds of `secondsDb` (the first being second `after` of the playback log) that meet none
// of `held`; every second when the playback log's start is not known.
BlockFigures JudgeBlocks(const std::vector<double>& secondsDb, const PlayedAudio& played, double after, const std::vector<Span>& held) {
  BlockFigures figures;
  for (size_t index = 0; index < secondsDb.size(); ++index) {
    const double second = static_cast<double>(static_cast<size_t>(after) + index);
    const bool isHeld = played.start && std::any_of(held.begin(), held.end(), [&](const Span& span) {
                          return span.Meets(*played.start + second, *played.start + second + 1);
                        });
    if (isHeld) continue;
    const double db = secondsDb[index];
    ++figures.seconds;
    figures.secondsBelowClean += db < kCleanDb;
    if (db < figures.worstDb) figures.worstDb = db, figures.worstSecond = second;
  }
  return figures;
}

// A block's SNR; a block of silence (a gap) has no tone to fit.
std::string Db(double db) {
  if (db <= -200) return "silent";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", db);
  return text;
}

int Usage() {
  std::fprintf(stderr, "usage: drift_report APP_FOLDER [--tone HZ] [--after S] [--pitch-seconds S] [--holds FILE] [--stops FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option.rfind("--", 0) != 0) {
      if (!options.folder.empty()) return Usage();
      options.folder = option;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    char* end = nullptr;
    const double number = std::strtod(value, &end);
    const bool isNumber = end != value && *end == '\0' && number >= 0 && number < 1e6;
    if (option == "--holds") {
      options.holds = value;
    } else if (option == "--stops") {
      options.stops = value;
    } else if (option == "--tone" && isNumber && number > 0) {
      options.toneHz = number;
    } else if (option == "--after" && isNumber) {
      options.after = number;
    } else if (option == "--pitch-seconds" && isNumber) {
      options.pitchSeconds = number;
    } else {
      return Usage();
    }
  }
  if (options.folder.empty()) return Usage();

  try {
    std::vector<Span> holds;
    std::string context;
    if (!options.holds.empty()) {
      const MachineHolds machine = ReadMachineHolds(options.holds);
      holds.insert(holds.end(), machine.spans.begin(), machine.spans.end());
      context += std::to_string(machine.spans.size()) + " holds of the machine over " + std::to_string(machine.thresholdMs) +
                 " ms (watch at real-time priority: " + (machine.realTime ? "yes" : "no") + ")";
    }
    const stdfs::path verdict = options.folder / "servers" / "server-A.json";
    if (stdfs::exists(verdict)) {
      const SendStalls stalls = ReadSendStalls(verdict);
      holds.insert(holds.end(), stalls.spans.begin(), stalls.spans.end());
      char text[96];
      std::snprintf(text, sizeof text, "%zu stretches A's sender sent late (worst %.0f ms)", stalls.spans.size(), stalls.worstLateMs);
      context += (context.empty() ? "" : ", ") + std::string(text);
    }
    std::optional<ProgramStops> stops;
    if (!options.stops.empty()) {
      stops = ReadProgramStops(options.stops);
      holds.insert(holds.end(), stops->spans.begin(), stops->spans.end());
    }
    const Held held{HeldSpans(holds, kRecoverySeconds), stops ? HeldSpans(stops->spans, kRecoverySeconds) : std::vector<Span>()};

    const std::string log = program_logs::ReadDebugLog(options.folder);
    const BufferStart start = FindBufferStart(log);
    const std::vector<Line> lines = BufferErrorLines(log, start, options.after, held);
    const size_t heldLines = static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const Line& line) { return line.held; }));
    std::printf("under- and overflow lines after %.0f s: %zu", options.after, lines.size());
    if (!held.all.empty()) std::printf(" (%zu within a hold or the %.0f s after it)", heldLines, kRecoverySeconds);
    std::printf("\n");
    for (const Line& line : lines) {
      std::printf("  %8.3f s%s  %s\n", line.at, line.stopped ? " [stop]" : line.held ? " [held]" : "", line.text.c_str());
    }
    if (stops) {
      size_t counts[kKindCount] = {};
      for (const Line& line : lines) counts[line.kind] += !line.stopped;
      std::printf("outside the stops and the %.0f s after each:", kRecoverySeconds);
      for (size_t kind = 0; kind < kKindCount; ++kind) std::printf("%s %zu \"%s\"", kind == 0 ? "" : ",", counts[kind], kLineKinds[kind]);
      std::printf("\n");
    }

    const PlayedAudio played = program_logs::ReadPlaybackLog(options.folder / "audio-logs");
    const size_t frames = played.audio.channels == 0 ? 0 : played.audio.samples.size() / played.audio.channels;
    if (played.audio.sampleRate == 0 || frames < (static_cast<size_t>(options.after) + 1) * played.audio.sampleRate) {
      throw std::runtime_error("the playback log holds less than " + std::to_string(options.after + 1) + " s");
    }
    const double playedSeconds = static_cast<double>(frames) / played.audio.sampleRate;
    const std::vector<double> secondsDb = SecondsDb(played.audio, options);
    const BlockFigures blocks = JudgeBlocks(secondsDb, played, options.after, {});
    std::printf("played %.1f s; worst 20 ms block of the %.0f Hz tone after %.0f s: %s, in second %.0f; "
                "%zu of %zu seconds hold a block under %.0f dB\n",
                playedSeconds, options.toneHz, options.after, Db(blocks.worstDb).c_str(), blocks.worstSecond,
                blocks.secondsBelowClean, blocks.seconds, kCleanDb);
    const std::pair<const char*, const std::vector<Span>*> apart[] = {{"the holds", &held.all}, {"the stops", &held.stopped}};
    for (const auto& [what, spans] : apart) {
      if (spans->empty()) continue;
      if (!played.start) {
        std::printf("outside %s: not judged, the playback log has no file started at a full minute\n", what);
        continue;
      }
      const BlockFigures outside = JudgeBlocks(secondsDb, played, options.after, *spans);
      std::printf("outside %s (%zu of %zu seconds left): worst block %s, in second %.0f; %zu seconds under %.0f dB\n", what,
                  outside.seconds, blocks.seconds, Db(outside.worstDb).c_str(), outside.worstSecond, outside.secondsBelowClean,
                  kCleanDb);
    }
    const double pitchFrom = std::max(options.after, playedSeconds - options.pitchSeconds);
    std::printf("pitch over the last %.0f s: %+.2f ppm from %.0f Hz\n", playedSeconds - pitchFrom,
                fake_servers::ToneFrequencyOffsetPpm(played.audio, options.toneHz, pitchFrom, playedSeconds), options.toneHz);
    if (!context.empty()) std::printf("holds: %s\n", context.c_str());
    if (stops) {
      std::printf("stops of the program: %zu, each for %d ms every %d s (stopper at real-time priority: %s)\n", stops->spans.size(),
                  stops->stopMs, stops->everySeconds, stops->realTime ? "yes" : "no");
      for (const Span& stop : stops->spans) {
        std::printf("  %8.3f s  for %.1f ms", stop.from - start.time, (stop.to - stop.from) * 1000);
        if (played.start) std::printf(", in second %.0f of the playback", std::floor(stop.from - *played.start));
        std::printf("\n");
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "drift_report: %s\n", error.what());
    return 1;
  }
  return 0;
}
