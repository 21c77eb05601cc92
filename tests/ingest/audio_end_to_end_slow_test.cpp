// The built program end to end: `trevanna -runapp` in an application folder of its own, on the
// emulation devices ("Sinus" for capture, "Null" for playback), with the fake server pair and its
// audio side on loopback. Every wait has a hard time-out.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_server_pair.h"
#include "foundation/text/utf8.h"
#include "rtp_side.h"
#include "fake_unit.h"
#include "support/ingest_run_records.h"
#include "support/machine_hold_watch.h"
#include "support/network_namespace.h"
#include "support/program_folder.h"
#include "support/shell_process.h"
#include "support/wait_for.h"
#include "udp_socket.h"
#include "units/discovery/adapter_addresses.h"
#include "unit_rtp.h"
#include "wav_file.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using fake_servers::ServerId;
using shell_test::Outcome;
using shell_test::ProgramFolder;
using shell_test::ShellProcess;
using test_support::WaitFor;

constexpr double kIngestToneHz = 1000;  // the "Sinus" emulation device's default tone, at 0 dB

struct RunOptions {
  fake_servers::RtpOffer offer;
  fake_servers::RtpSideOptions rtp;
  uint32_t channels = 1;  // "NumRtpChannels"
  bool loopBack = false;
  bool answerB = false;   // B answers its login with server_mode and connect too
  // The device and socket threads at real-time priority, as run.sh runs the program (where the
  // system grants it; the test suite otherwise switches it off).
  bool realTime = false;
  std::wstring captureUnit;  // the network audio unit captured from; empty: the "Sinus" device
};


// The value of the series of family `family` whose labels include every pair of `labels`; none
// when the "metrics" message has no such series.
std::optional<double> MetricValue(const nlohmann::json& message, const std::string& family,
                                  const std::vector<std::pair<std::string, std::string>>& labels) {
  for (const nlohmann::json& each : message.value("Metrics", nlohmann::json::array())) {
    if (each.value("Name", "") != family) continue;
    for (const nlohmann::json& series : each.value("Metrics", nlohmann::json::array())) {
      const nlohmann::json& present = series.value("Labels", nlohmann::json::array());
      const bool all = std::all_of(labels.begin(), labels.end(), [&](const auto& label) {
        return std::any_of(present.begin(), present.end(), [&](const nlohmann::json& pair) {
          return pair.value("Name", "") == label.first && pair.value("Value", "") == label.second;
        });
      });
      if (all && series.contains("Value") && series["Value"].is_number()) return series["Value"].get<double>();
      if (all) return 0.0;
    }
  }
  return std::nullopt;
}

// Seconds since 1970 of the debug-log line holding `at` ("YYYY/MM/DD HH:MM:SS.mmm @ ..."), as
// local time; none for a line without its time.
std::optional<double> LineTime(const std::string& log, size_t at) {
  const size_t begin = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  if (std::sscanf(log.c_str() + begin, "%d/%d/%d %d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second, &milli) != 7) {
    return std::nullopt;
  }
  const auto days = std::chrono::sys_days(std::chrono::year(year) / month / day).time_since_epoch().count();
  return double(days) * 86400 + hour * 3600 + minute * 60 + second + milli / 1000.0;
}

// A time of this machine's steady clock in the terms of LineTime: seconds since 1970 of the
// local time the program logs.
double LogSeconds(std::chrono::steady_clock::time_point at) {
  const auto wall = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(at - std::chrono::steady_clock::now());
  const std::time_t whole = std::chrono::system_clock::to_time_t(wall);
  std::tm local{};
  localtime_r(&whole, &local);
  const auto days = std::chrono::sys_days(std::chrono::year(local.tm_year + 1900) / (local.tm_mon + 1) / local.tm_mday);
  const double fraction = std::chrono::duration<double>(wall - std::chrono::system_clock::from_time_t(whole)).count();
  return double(days.time_since_epoch().count()) * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + fraction;
}

// A span of time in LineTime's terms.
struct Span {
  double from = 0;
  double to = 0;
  bool Holds(double time) const { return time >= from && time <= to; }
};

// Where a thread of the stream was held, in LineTime's terms: each hold from when the thread was
// due to when it ran, widened by what the playback needs to settle again (the buffer's control
// recovers within two seconds). An under- or overflow there, and the audio played then, tell the
// machine or the test's own sender, not the ingest.
using Held = std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>;
std::vector<Span> HeldSpans(std::vector<Held> holds) {
  constexpr double kBefore = 0.1;  // the log's times and the holds' are of one clock, to the ms
  constexpr double kRecovery = 2;
  std::sort(holds.begin(), holds.end());
  std::vector<Span> spans;
  for (const Held& hold : holds) {
    const Span span{LogSeconds(hold.first) - kBefore, LogSeconds(hold.second) + kRecovery};
    if (!spans.empty() && span.from <= spans.back().to) {
      spans.back().to = std::max(spans.back().to, span.to);
    } else {
      spans.push_back(span);
    }
  }
  return spans;
}

// A's tone as played, judged on what the holds left clean: every 20 ms block (fitted at
// its own pitch, so that gaps and clicks count and a pitch a few ppm off does not) of the clean
// stretches from `from` on, and the pitch over the clean stretches of the last `pitchSeconds`,
// weighted by their length. `start`: the LineTime of the audio's first sample.
struct CleanTone {
  double judgedSeconds = 0;  // from `from` to the end
  double cleanSeconds = 0;   // of which clean stretches of a second or more
  uint64_t blocks = 0;
  double minSnrDb = 200;
  double pitchPpm = 0;
  double pitchSeconds = 0;  // clean seconds the pitch was measured over
  nlohmann::json ToJson() const {
    return {{"judged_s", judgedSeconds}, {"clean_s", cleanSeconds}, {"blocks", blocks},
            {"min_snr_db", minSnrDb},    {"pitch_ppm", pitchPpm},   {"pitch_s", pitchSeconds}};
  }
};
CleanTone JudgeCleanTone(const rtp_peer::WavAudio& audio, double frequency, double start, const std::vector<Span>& excused,
                         double from, double pitchSeconds) {
  CleanTone tone;
  const size_t frames = audio.channels == 0 ? 0 : audio.samples.size() / audio.channels;
  const double end = audio.sampleRate == 0 ? 0 : double(frames) / audio.sampleRate;
  tone.judgedSeconds = std::max(end - from, 0.0);
  std::vector<Span> clean;
  double at = from;
  for (const Span& span : excused) {
    if (span.from - start >= end) break;
    if (span.from - start > at) clean.push_back({at, span.from - start});
    at = std::max(at, span.to - start);
  }
  if (at < end) clean.push_back({at, end});
  double pitchWeighted = 0;
  for (const Span& piece : clean) {
    if (piece.to - piece.from < 1) continue;
    tone.cleanSeconds += piece.to - piece.from;
    rtp_peer::WavAudio part{audio.sampleRate, audio.channels, {}};
    part.samples.assign(audio.samples.begin() + ptrdiff_t(piece.from * audio.sampleRate) * audio.channels,
                        audio.samples.begin() + ptrdiff_t(piece.to * audio.sampleRate) * audio.channels);
    const fake_servers::ToneCheck check = fake_servers::CheckTone(part, frequency, 0, fake_servers::ToneFit::Drifting, 0.02);
    tone.blocks += check.blocks;
    if (check.blocks > 0) tone.minSnrDb = std::min(tone.minSnrDb, check.minSnrDb);
    const double pitchFrom = std::max(piece.from, end - pitchSeconds);
    if (piece.to - pitchFrom >= 1) {
      pitchWeighted += fake_servers::ToneFrequencyOffsetPpm(audio, frequency, pitchFrom, piece.to) * (piece.to - pitchFrom);
      tone.pitchSeconds += piece.to - pitchFrom;
    }
  }
  if (tone.pitchSeconds > 0) tone.pitchPpm = pitchWeighted / tone.pitchSeconds;
  return tone;
}

bool HasFamily(const nlohmann::json& message, const std::string& family) {
  const nlohmann::json families = message.value("Metrics", nlohmann::json::array());
  return std::any_of(families.begin(), families.end(), [&](const nlohmann::json& each) { return each.value("Name", "") == family; });
}

// One run of the program with its own folder, its own fake server pair and their audio side.
class IngestRun {
 public:
  IngestRun() = default;
  IngestRun(const IngestRun&) = delete;
  IngestRun& operator=(const IngestRun&) = delete;
  ~IngestRun() {
    if (_program) _program->Finish(5s);
    if (_side) _side->Stop();
    if (_pair) _pair->Stop();
  }

  // Starts the servers, stores the ingest's records and starts the program.
  void Start(RunOptions options) {
    _options = options;
    fake_servers::PairOptions pair;
    pair.a = {{"127.0.0.1"}, 0, true};
    pair.b = {{"127.0.0.3"}, 0, true};
    pair.appFolder = _folder.Path();  // the CA the ingest trusts
    pair.certFolder = _folder.Path() / "server-certs";
    {
      rtp_peer::UdpSocket probe("0.0.0.0", 0);  // a port free on both servers' addresses
      options.offer.rtpPort = probe.Port();
    }
    pair.rtp = options.offer;
    _pair = std::make_unique<fake_servers::FakeServerPair>(pair);
    options.rtp.outFolder = _folder.Path() / "servers";
    _side = std::make_unique<fake_servers::RtpSide>(*_pair, options.rtp);
    _pair->SetRecordHandler([this](const fake_servers::LinkRecord& record) {
      _side->OnRecord(record);
      if (record.kind == fake_servers::LinkRecord::Kind::Json && record.Type() == "login" &&
          (record.server == ServerId::A || _options.answerB)) {
        _pair->PostTemplate(record.server, "server_mode");
        _pair->PostTemplate(record.server, "connect");
      }
    });
    _pair->Start();
    _side->Start();

    shell_test::IngestRunRecords records;
    records.channels = options.channels;
    records.selfRtpPort = _ingestRtpPort;
    records.serverPortA = _pair->Port(ServerId::A);
    records.serverPortB = _pair->Port(ServerId::B);
    records.loopBack = options.loopBack;
    records.captureUnit = options.captureUnit;
    records.playbackLogFolder = _folder.Path() / "audio-logs";
    shell_test::WriteIngestRunRecords(_folder, records);
    std::map<std::string, std::string> environment;
    if (options.realTime) environment["TREVANNA_REALTIME"] = "1";
    _program = std::make_unique<ShellProcess>(_folder.Shell(), std::vector<std::string>{"-runapp"}, environment);
    ASSERT_GT(_program->Pid(), 0);
  }

  // Waits until the server has taken `packets` of the ingest's RTP.
  bool WaitForRtp(ServerId server, uint64_t packets, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return _side->PacketsReceived(server) >= packets; }, timeout);
  }

  // Ctrl-C: the program ends with 0 and writes its stop lines.
  void StopProgram() {
    _program->Signal(SIGINT);
    const Outcome outcome = _program->Finish(10s);
    _program.reset();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    shell_test::ExpectNoSanitizerReport(outcome);
    // The audio stops on the brain thread before the controllers clean up.
    const std::string log = _folder.LogText();
    const size_t deinit = log.find("IngestAudioController: Deinit");
    const size_t stopLine = log.find(_options.loopBack ? "_rtpIo has stopped" : "RtpAudioClient Capture Stream STOP", deinit);
    const size_t cleanup = log.find("IngestAudioController: Cleanup", deinit);
    EXPECT_NE(deinit, std::string::npos);
    EXPECT_LT(stopLine, cleanup);
    EXPECT_NE(cleanup, std::string::npos);
  }

  // A's 440 Hz tone as the ingest played it from `settleSeconds` on: clean to 60 dB in every
  // 10 ms, fitted as a drifting tone. The ratio control drains the fill's deviation by moving
  // the pitch for a minute (up to some 150 ppm when the clocks' estimate first comes in on top
  // of a drain term that had carried the drift alone, and then by a step of some 100 ppm), so
  // the pitch is not judged here: a fit at exactly 440 Hz reads 12 ppm over 100 ms as 60 dB.
  static void ExpectTheToneClean(const rtp_peer::WavAudio& audio, double settleSeconds) {
    const fake_servers::ToneCheck check =
        fake_servers::CheckTone(audio, 440, settleSeconds, fake_servers::ToneFit::Drifting, 0.01);
    EXPECT_GE(check.minSnrDb, 60) << check.ToJson().dump();
  }

  // Once running, the soxr buffer neither ran over or dry nor lost its stream (the stream's first
  // packet, which its queue takes as a new start, comes before).
  void ExpectTheSoxrBufferRanThrough() const {
    const std::string log = _folder.LogText();
    const size_t running = log.find("HandleRatio:");
    ASSERT_NE(running, std::string::npos);
    for (const char* line : {"Total underflow", "Total overflow", "OnSyncError"}) {
      EXPECT_EQ(log.find(line, running), std::string::npos) << line;
    }
  }

  // From `after` past the soxr buffer's first ratio step on (it comes a second and a half into
  // the stream), no line of an under- or overflow of it, nor of a sync error, but within one of
  // `excused` (spans where the stream was held). Returns how many lines those spans excused.
  size_t ExpectNoOverOrUnderflowAfter(std::chrono::seconds after, const std::vector<Span>& excused) const {
    const std::string log = _folder.LogText();
    const size_t first = log.find("HandleRatio:");
    EXPECT_NE(first, std::string::npos);
    const std::optional<double> start = first == std::string::npos ? std::nullopt : LineTime(log, first);
    EXPECT_TRUE(start.has_value());
    if (!start) return 0;
    size_t excusedLines = 0;
    for (const char* line : {"Total underflow", "Total overflow", "OnSyncError"}) {
      for (size_t at = log.find(line, first); at != std::string::npos; at = log.find(line, at + 1)) {
        const std::optional<double> time = LineTime(log, at);
        EXPECT_TRUE(time.has_value());
        if (!time || *time - *start <= double(after.count())) continue;
        if (std::any_of(excused.begin(), excused.end(), [&](const Span& span) { return span.Holds(*time); })) {
          ++excusedLines;
          continue;
        }
        std::string sinceHold;
        const auto before = std::find_if(excused.rbegin(), excused.rend(), [&](const Span& span) { return span.to < *time; });
        if (before != excused.rend()) sinceHold = " (" + std::to_string(*time - before->to) + " s after a hold's recovery)";
        ADD_FAILURE() << line << " at " << *time - *start << " s" << sinceHold << ": " << log.substr(log.rfind('\n', at) + 1, 160);
      }
    }
    return excusedLines;
  }

  // The playback log files the ingest wrote, joined, and the LineTime of their first sample.
  // The log starts a file at each minute of the clock, named by the time it starts
  // ("<day>/HH-MM-SS.wav"), so the second file anchors the first sample to the device's tick.
  struct PlayedAudio {
    rtp_peer::WavAudio audio;
    std::optional<double> start;
  };
  PlayedAudio PlaybackLog() const {
    PlayedAudio played;
    rtp_peer::WavAudio& all = played.audio;
    std::vector<stdfs::path> files;
    std::error_code error;
    for (const auto& entry : stdfs::recursive_directory_iterator(_folder.Path() / "audio-logs", error)) {
      if (entry.is_regular_file() && entry.path().extension() == ".wav") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const stdfs::path& file : files) {
      rtp_peer::WavAudio part = rtp_peer::ReadWav(file);
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
      const std::string named = file.parent_path().filename().string() + " " + file.stem().string();
      if (!played.start && &file != &files.front() &&
          std::sscanf(named.c_str(), "%d-%d-%d %d-%d-%d", &year, &month, &day, &hour, &minute, &second) == 6 &&
          all.channels > 0 && all.sampleRate > 0) {
        const auto days = std::chrono::sys_days(std::chrono::year(year) / month / day).time_since_epoch().count();
        played.start = double(days) * 86400 + hour * 3600 + minute * 60 + second -
                       double(all.samples.size() / all.channels) / all.sampleRate;
      }
      all.sampleRate = part.sampleRate;
      all.channels = part.channels;
      all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
    }
    return played;
  }

  // Every element of "LogStates" is an object of exactly one member.
  ProgramFolder _folder{R"([{"*.Receiver.Trace": true}, {"*.Receiver.Log": true}])"};
  uint16_t _ingestRtpPort = [] {
    rtp_peer::UdpSocket probe("127.0.0.1", 0);
    return probe.Port();
  }();
  RunOptions _options;
  std::unique_ptr<fake_servers::FakeServerPair> _pair;
  std::unique_ptr<fake_servers::RtpSide> _side;
  std::unique_ptr<ShellProcess> _program;
};

class AudioEndToEnd : public ::testing::Test, protected IngestRun {};

// The index of the first sample of `audio` in a 1 kHz tone at 48 kHz, by the nearest match over
// one period; every sample then compares with the tone formula.
TEST_F(AudioEndToEnd, TheSineReachesServerAAsFloatRtpExactly) {
  RunOptions options;
  options.offer.codecType = "PCM32Float";
  options.rtp.toneHz = kIngestToneHz;
  Start(options);
  ASSERT_TRUE(WaitForRtp(ServerId::A, 300, 20s)) << _program->Output() << _folder.LogText();
  StopProgram();

  const nlohmann::json verdict = _side->Verdict(ServerId::A);
  EXPECT_EQ(verdict["received"]["lost"], 0) << verdict.dump();
  EXPECT_EQ(verdict["received"]["duplicates"], 0);
  EXPECT_EQ(verdict["received"]["reordered"], 0);
  EXPECT_EQ(verdict["received"]["timestamp_jumps"], 0);
  EXPECT_EQ(verdict["received"]["wrong_payload_type"], 0);

  const rtp_peer::WavAudio audio = _side->ReceivedAudio(ServerId::A);
  ASSERT_EQ(audio.channels, 1);
  ASSERT_GT(audio.samples.size(), 48000u);
  const auto tone = [](uint64_t n) { return static_cast<float>(std::sin(2 * M_PI * static_cast<double>(n % 48) / 48.0)); };
  uint64_t phase = 0;
  float best = 10;
  for (uint64_t k = 0; k < 48; ++k) {
    float error = 0;
    for (uint64_t n = 0; n < 48; ++n) error = std::max(error, std::abs(audio.samples[n] - tone(n + k)));
    if (error < best) best = error, phase = k;
  }
  size_t off = 0;
  for (size_t n = 0; n < audio.samples.size(); ++n) {
    const float expected = tone(n + phase);
    // At the zero crossings the formula's rounding of pi leaves about 1e-16, the device exact 0.
    const float ulp = std::abs(expected) < 1e-9f ? 1e-9f : std::nextafter(std::abs(expected), 2.0f) - std::abs(expected);
    if (std::abs(audio.samples[n] - expected) > ulp && ++off <= 5) {
      ADD_FAILURE() << "sample " << n << ": " << audio.samples[n] << " against " << expected;
    }
  }
  EXPECT_EQ(off, 0u);
}

TEST_F(AudioEndToEnd, The16BitSineKeeps90Db) {
  RunOptions options;
  options.rtp.toneHz = kIngestToneHz;
  Start(options);
  ASSERT_TRUE(WaitForRtp(ServerId::A, 300, 20s)) << _program->Output();
  StopProgram();
  const nlohmann::json verdict = _side->Verdict(ServerId::A);
  EXPECT_EQ(verdict["received"]["lost"], 0) << verdict.dump();
  EXPECT_GE(verdict["tone"]["min_snr_db"].get<double>(), 90) << verdict.dump();
}

// What run.sh shows, at the default 15 ms in 30 ms, for ten minutes: A's 440 Hz tone plays
// through the soxr buffer whether A's clock runs 100 ppm fast or 300 ppm slow. Two programs run
// side by side, one for each clock, so the pair costs ten minutes and not twenty. After 10 s no
// line of an under- or overflow, and every 20 ms of the played tone at 40 dB or better (fitted
// at its own pitch, so that gaps and clicks count and a pitch a few ppm off does not); over the
// last five minutes the played pitch is A's tone's, 440 Hz, to within 20 ppm.
//
// The fake servers' senders run in this process, at real-time priority where the system grants
// it, as the programs' audio threads do. A 15 ms store may run dry through no fault of the ingest
// where a sender or a CPU is held for more than half a packet: each sender reports the stretches
// it sent late, and a watch thread on each CPU the holds of the CPU itself (a virtual machine's
// host takes its CPUs away for up to 100 ms at times, whatever their threads' priority). Those
// spans and the two seconds after them (the control's recovery) are left out of the judgement,
// lines and audio alike; at least three quarters of the run must be left to judge.
TEST_F(AudioEndToEnd, ToneAtTheDefaultDelaysPlaysCleanForTenMinutesAtBothClocks) {
  constexpr auto kRun = 600s;
  constexpr double kPitchSeconds = 300;
  IngestRun slow;
  RunOptions options;
  options.rtp.signal = "sine:440";
  options.rtp.toneHz = 440;
  options.rtp.ppm = 100;
  options.rtp.realTimePriority = 50;  // the programs' own default
  options.realTime = true;
  shell_test::MachineHoldWatch watch(5ms);  // half a packet, as the senders judge their own
  Start(options);
  options.rtp.ppm = -300;
  slow.Start(options);
  ASSERT_TRUE(WaitForRtp(ServerId::A, 100, 20s)) << _program->Output();
  ASSERT_TRUE(slow.WaitForRtp(ServerId::A, 100, 20s)) << slow._program->Output();
  // The test is about real time passing: the programs play in real time.
  std::this_thread::sleep_for(kRun);
  StopProgram();
  slow.StopProgram();
  watch.Stop();
  std::vector<Held> machine;
  for (const shell_test::MachineHoldWatch::Hold& hold : watch.Holds()) machine.emplace_back(hold.begin, hold.end);
  for (IngestRun* each : {static_cast<IngestRun*>(this), &slow}) {
    const double ppm = each->_options.rtp.ppm;
    SCOPED_TRACE(ppm > 0 ? "A 100 ppm fast" : "A 300 ppm slow");
    // A stream that broke would start again from the sender's first sequence number.
    EXPECT_EQ(each->_side->Verdict(ServerId::A)["sender_runs"], 1) << "A's sender stopped and started again";
    const std::vector<rtp_peer::SendStall> stalls = each->_side->SendStalls(ServerId::A);
    std::vector<Held> held = machine;
    for (const rtp_peer::SendStall& stall : stalls) held.emplace_back(stall.begin, stall.end);
    const std::vector<Span> excused = HeldSpans(held);
    const IngestRun::PlayedAudio played = each->PlaybackLog();
    ASSERT_GT(played.audio.samples.size(), size_t{590} * 48000) << "playback log too short";
    ASSERT_TRUE(played.start.has_value()) << "no playback log file starts at a minute";
    const CleanTone tone = JudgeCleanTone(played.audio, 440, *played.start, excused, 10, kPitchSeconds);
    EXPECT_GE(tone.cleanSeconds, 0.75 * tone.judgedSeconds) << "the machine held the stream too often to judge: " << tone.ToJson().dump();
    EXPECT_GE(tone.minSnrDb, 40) << tone.ToJson().dump();
    EXPECT_GE(tone.pitchSeconds, 0.5 * kPitchSeconds) << tone.ToJson().dump();
    // A's tone is 440 Hz in real time (the peer resamples it to A's clock, as a sound card at that
    // clock would take it): the control that follows A's clock plays it at 440 Hz, where one that
    // did not would play it 100 ppm flat or 300 ppm sharp.
    EXPECT_NEAR(tone.pitchPpm, 0, 20) << tone.ToJson().dump();
    const size_t excusedLines = each->ExpectNoOverOrUnderflowAfter(10s, excused);
    double worstLateMs = 0;
    for (const rtp_peer::SendStall& stall : stalls) worstLateMs = std::max(worstLateMs, stall.worstLateMs);
    std::printf("A at %+.0f ppm: %zu holds of the machine (watch at real-time priority: %s), %zu of the sender (worst %.0f ms "
                "late), %zu under- or overflow lines within them; tone %s\n",
                ppm, machine.size(), watch.RealTime() ? "yes" : "no", stalls.size(), worstLateMs, excusedLines,
                tone.ToJson().dump().c_str());
  }
}

// Loop-back mode: the ingest sends back what it plays. At 0 ppm with NoSync (bypass buffer) A's
// index pattern returns bit-exact; over the link's binary frames too. A starts sending within a
// packet of the ingest's first one, while the buffer's pre-roll lasts. The servers offer 100 ms in
// 200 ms: the default 15 ms in 30 ms takes one 10 ms packet early or late (the bypass buffer's
// own test plays that), and the device and socket threads at normal priority stall for 50 ms
// and more now and then on a busy machine, which a shallow buffer plays as silence.
TEST_F(AudioEndToEnd, LoopBackReturnsTheServersSignalExactly) {
  for (const char* protocol : {"RtpOverUdp", "RtpOverTcp"}) {
    SCOPED_TRACE(protocol);
    RunOptions options;
    options.loopBack = true;
    options.offer.syncScheme = "NoSync";
    options.offer.streamingProtocol = protocol;
    options.offer.rtpDelayMs = 100;
    options.offer.rtpDelayMaxMs = 200;
    options.rtp.signal = "index";
    options.rtp.ppm = 0;
    options.rtp.toneHz = 0;
    Start(options);
    ASSERT_TRUE(WaitForRtp(ServerId::A, 500, 30s)) << _program->Output();
    StopProgram();
    const nlohmann::json verdict = _side->Verdict(ServerId::A);
    EXPECT_EQ(verdict["over_link"].get<bool>(), std::string(protocol) == "RtpOverTcp");
    EXPECT_EQ(verdict["received"]["lost"], 0) << verdict.dump();
    // Silence comes back until A's stream has gone round; from its first sample on, every sample
    // is the next of the pattern.
    const rtp_peer::WavAudio audio = _side->ReceivedAudio(ServerId::A);
    const auto first = std::find_if(audio.samples.begin(), audio.samples.end(), [](float v) { return v != 0; });
    ASSERT_NE(first, audio.samples.end());
    const auto frameOf = [](float value) { return (static_cast<int64_t>(std::lround(value * 32768)) + 32768) % 65536; };
    size_t breaks = 0;
    std::string firstBreak;  // where and how the pattern first broke
    for (auto it = first + 1; it != audio.samples.end(); ++it) {
      if (frameOf(*it) == (frameOf(*(it - 1)) + 1) % 65536) continue;
      if (breaks++ == 0) {
        firstBreak = "at sample " + std::to_string(it - first) + ": " + std::to_string(frameOf(*(it - 1))) + " then " +
                     std::to_string(frameOf(*it));
      }
    }
    EXPECT_EQ(breaks, 0u) << firstBreak;
    EXPECT_GT(audio.samples.end() - first, 4 * 48000);
    _side->Stop();
    _pair->Stop();
    _side.reset();
    _pair.reset();
  }
}

// Loop-back through the soxr buffer: A's +100 ppm tone comes back clean at the ingest's clock.
// The same deep buffer as for playback above.
TEST_F(AudioEndToEnd, LoopBackAt100PpmReturnsTheToneThroughSoxr) {
  RunOptions options;
  options.loopBack = true;
  options.rtp.signal = "sine:440";
  options.rtp.toneHz = 440;
  options.offer.rtpDelayMs = 200;
  options.offer.rtpDelayMaxMs = 400;
  Start(options);
  ASSERT_TRUE(WaitForRtp(ServerId::A, 4000, 60s)) << _program->Output();
  StopProgram();
  ExpectTheToneClean(_side->ReceivedAudio(ServerId::A), 5);
  ExpectTheSoxrBufferRanThrough();
}

// A's stream loses packets by seed: playback goes on, and the metrics that get_metrics returns
// count what the receiver took and what it dropped, beside the sender's counters and the stretch
// buffer's fill.
TEST_F(AudioEndToEnd, ImpairedStreamPlaysOnAndTheMetricsShowIt) {
  RunOptions options;
  options.rtp.signal = "sine:440";
  options.rtp.impairment.loss = 0.05;
  options.rtp.impairment.reorder = 0.02;
  options.rtp.impairment.seed = 7;
  Start(options);
  ASSERT_TRUE(WaitForRtp(ServerId::A, 300, 20s)) << _program->Output();
  const size_t from = _pair->RecordCount(ServerId::A);
  _pair->PostTemplate(ServerId::A, "get_metrics");
  const std::optional<fake_servers::LinkRecord> metrics = _pair->WaitForMessage(ServerId::A, "metrics", 5s, from);
  ASSERT_TRUE(metrics.has_value());
  const nlohmann::json& message = metrics->message;
  const std::optional<double> packets = MetricValue(message, "Counters", {{"net", "0"}, {"param_id", "packets_count"}});
  ASSERT_TRUE(packets.has_value()) << message.dump();
  EXPECT_GT(*packets, 0);
  EXPECT_TRUE(HasFamily(message, "sender_counters")) << message.dump();
  EXPECT_TRUE(HasFamily(message, "buffer_size")) << message.dump();
  // The capture stream runs on while the playback side takes the damage.
  const uint64_t before = _side->PacketsReceived(ServerId::A);
  EXPECT_TRUE(WaitForRtp(ServerId::A, before + 100, 5s));
  StopProgram();
}

// A's links go down and B takes over: the ingest's RTP reaches B within 3 s of B's connect.
TEST_F(AudioEndToEnd, RtpMovesToServerBWhenATakesItsLinksDown) {
  RunOptions options;
  Start(options);
  ASSERT_TRUE(WaitForRtp(ServerId::A, 100, 20s)) << _program->Output();
  ASSERT_TRUE(_pair->WaitForMessage(ServerId::B, "login", 10s).has_value());
  _pair->GoDown(ServerId::A);
  _pair->PostTemplate(ServerId::B, "server_mode");
  _pair->PostTemplate(ServerId::B, "connect");
  EXPECT_TRUE(WaitForRtp(ServerId::B, 1, 3s));
  StopProgram();
}

// A network audio unit as the capture device the stored preferences name. The program and the
// fake servers run in a network namespace of the test's own whose one adapter (10.77.1.2/24, a
// veth pair) leads to a second namespace with the fake unit (10.77.1.3, control port 5000,
// answering "dev_find"): the program finds the unit by its search, opens it and sends its
// input 0's first channel to A as float RTP, every sample the unit's 24-bit ramp exactly; at
// Ctrl-C the unit is told to send no input anywhere.
TEST_F(AudioEndToEnd, TheUnitNamedInThePreferencesStreamsItsInputToServerASampleExact) {
  test_support::NamespaceThread host;
  if (!host.Permitted()) GTEST_SKIP() << "no network namespace: " << host.Error();
  ASSERT_TRUE(host.Error().empty()) << host.Error();
  test_support::NamespaceThread units;
  ASSERT_TRUE(units.Error().empty()) << units.Error();
  ASSERT_TRUE(host.Ip({"link", "add", "trv-a", "type", "veth", "peer", "name", "trv-b", "netns", std::to_string(units.Tid())}));
  ASSERT_TRUE(host.Ip({"addr", "add", "10.77.1.2/24", "dev", "trv-a"}));
  ASSERT_TRUE(units.Ip({"addr", "add", "10.77.1.3/24", "dev", "trv-b"}));
  ASSERT_TRUE(host.Ip({"link", "set", "trv-a", "up"}));
  ASSERT_TRUE(units.Ip({"link", "set", "trv-b", "up"}));
  // The carrier comes up a moment after the link; the unit answers a search once it is up.
  fake_unit::FakeUnitOptions unitOptions;
  unitOptions.address = "10.77.1.3";
  unitOptions.description.unitId = "KM-E2E";
  unitOptions.description.inputs = 1;
  unitOptions.description.outputs = 0;
  unitOptions.discovery = true;
  unitOptions.discoveryAddress = "0.0.0.0";
  std::unique_ptr<fake_unit::FakeUnit> unit = units.Run([&unitOptions] {
    auto made = std::make_unique<fake_unit::FakeUnit>(unitOptions);
    made->Start();
    return made;
  });
  ASSERT_TRUE(WaitFor(
      [&] {
        return host.Run([] {
          std::vector<Kestrune::NetworkAdapterAddress> addresses;
          return Kestrune::EnumerateIpv4Adapters(addresses) && addresses.size() == 1;
        });
      },
      5s));

  RunOptions options;
  options.offer.codecType = "PCM32Float";
  options.captureUnit = L"KM-E2E";
  host.Run([&] { Start(options); });
  ASSERT_TRUE(WaitForRtp(ServerId::A, 300, 30s)) << _program->Output() << _folder.LogText();
  StopProgram();
  const std::vector<std::string> routes = unit->State().routes;
  unit->Stop();
  EXPECT_EQ(routes, std::vector<std::string>{"off"});

  // Every sample is a step of the ramp, 256 above the one before (the 24-bit value of a 16-bit
  // step), but where a packet of the unit came late and the ingest sent silence.
  const rtp_peer::WavAudio audio = _side->ReceivedAudio(ServerId::A);
  ASSERT_EQ(audio.channels, 1);
  size_t ramp = 0, off = 0;
  for (size_t n = 1; n < audio.samples.size(); ++n) {
    const double value = audio.samples[n] * 8388607.0;
    const double before = audio.samples[n - 1] * 8388607.0;
    if (value == 0 || before == 0) continue;
    const int64_t step = (std::llround(value) - std::llround(before) + (int64_t{1} << 24)) % (int64_t{1} << 24);
    // A float holds 24 bits: s / 8388607 comes back within a quarter of s.
    const bool exact = std::abs(value - std::round(value)) < 0.25 && std::llround(value) % 256 == 0;
    if (exact && step == 256) {
      ++ramp;
    } else if (++off <= 5) {
      ADD_FAILURE() << "sample " << n << ": " << value << " after " << before;
    }
  }
  EXPECT_GE(ramp, 48000u);
  EXPECT_LE(off, 5u);
}

}  // namespace
