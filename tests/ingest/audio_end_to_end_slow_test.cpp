// The built program end to end: `trevanna -runapp` in an application folder of its own, on the
// emulation devices ("Sinus" for capture, "Null" for playback), with the fake server pair and its
// audio side on loopback. Every wait has a hard time-out.
//
// The runs judge audio against the real clock, so a watch notes the machine's holds from the
// start of each: what arrived within a hold longer than the run's margin and the recovery time
// after it is set apart, and each run ends only once it has shown a second of recovery after its
// last such hold.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_server_pair.h"
#include "foundation/text/utf8.h"
#include "rtp_side.h"
#include "fake_unit.h"
#include "support/fixed_text.h"
#include "support/free_port.h"
#include "support/holds_set_apart.h"
#include "support/ingest_run_records.h"
#include "support/machine_hold_watch.h"
#include "support/network_namespace.h"
#include "support/program_folder.h"
#include "support/program_logs.h"
#include "support/shell_process.h"
#include "support/stop_together.h"
#include "support/wait_for.h"
#include "units/discovery/adapter_addresses.h"
#include "unit_rtp.h"
#include "wav_file.h"

namespace {

using namespace std::chrono_literals;
using fake_servers::ServerId;
using shell_test::Outcome;
using shell_test::ProgramFolder;
using shell_test::ShellProcess;
using test_support::EpochSeconds;
using test_support::Fixed;
using test_support::HoldsSetApart;
using test_support::WaitFor;

constexpr double kIngestToneHz = 1000;  // the "Sinus" emulation device's default tone, at 0 dB
// The holds of the machine a capture run rides out: its device clock catches up on up to 20
// periods of 10 ms late, as a buffer of that delay would.
constexpr auto kCaptureMargin = HoldsSetApart::MarginOf(200ms);
constexpr double kRecoveryShownSeconds = 1;  // judged after the recovery from a run's last hold
constexpr int kServerSenderPriority = 50;     // SCHED_FIFO, as the program's audio threads run

// The frame of what a server received at which a test's verdict begins: it judges from there to
// the end.
using JudgedFrom = std::function<size_t(const rtp_peer::WavAudio&)>;

// A verdict from the first frame on.
size_t FromTheStart(const rtp_peer::WavAudio&) { return 0; }

// A verdict that begins once the stream has settled for `seconds`.
JudgedFrom SettledFor(double seconds) {
  return [seconds](const rtp_peer::WavAudio& audio) { return static_cast<size_t>(seconds * audio.sampleRate); };
}

// The first frame that is not silence: where a loop-back run's signal has come round, or the
// frame count if none has yet.
size_t FirstSoundingFrame(const rtp_peer::WavAudio& audio) {
  const auto first = std::find_if(audio.samples.begin(), audio.samples.end(), [](float v) { return v != 0; });
  return static_cast<size_t>(first - audio.samples.begin()) / std::max<uint16_t>(audio.channels, 1);
}

// When the frame `frame` of audio a server received arrived, in seconds since 1970.
double ArrivalSeconds(const rtp_peer::ArrivalTimes& arrivals, size_t frame) {
  const std::optional<std::chrono::steady_clock::time_point> at = arrivals.Of(frame);
  return at ? EpochSeconds(*at) : 0;
}

// The tone check over the blocks that arrived outside the stretches `held` sets apart.
fake_servers::ToneCheck JudgedTone(const rtp_peer::WavAudio& audio, const rtp_peer::ArrivalTimes& arrivals,
                                   const HoldsSetApart& held, double hz, double skipSeconds, fake_servers::ToneFit fit,
                                   double blockSeconds) {
  std::vector<fake_servers::ToneBlock> judged;
  const auto blockFrames = static_cast<size_t>(blockSeconds * audio.sampleRate);
  for (const fake_servers::ToneBlock& block : fake_servers::ToneBlocks(audio, hz, skipSeconds, fit, blockSeconds)) {
    if (held.Judges(ArrivalSeconds(arrivals, block.frame), ArrivalSeconds(arrivals, block.frame + blockFrames - 1))) {
      judged.push_back(block);
    }
  }
  return fake_servers::SummariseTone(judged);
}

struct RunOptions {
  fake_servers::RtpOffer offer;
  fake_servers::RtpSideOptions rtp;
  uint32_t channels = 1;  // "NumRtpChannels"
  bool loopBack = false;
  bool answerB = false;   // B answers its login with server_mode and connect too
  std::wstring captureUnit;  // the network audio unit captured from; empty: the "Sinus" device
  // The program's audio threads and the servers' senders at real-time priority where the machine
  // grants it, as in a run: for the runs that judge the soxr buffer's clock estimate, which the
  // threads' delays at normal priority on a loaded machine move by tens of ppm.
  bool realTime = false;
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
    options.offer.rtpPort = test_support::FreeUdpPort("0.0.0.0");  // free on both servers' addresses
    pair.rtp = options.offer;
    _pair = std::make_unique<fake_servers::FakeServerPair>(pair);
    options.rtp.outFolder = _folder.Path() / "servers";
    if (options.realTime) options.rtp.realTimePriority = kServerSenderPriority;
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

  static constexpr auto kLoopBackDelay = 200ms;  // the bypass buffer's
  static constexpr auto kLoopBackMargin = HoldsSetApart::MarginOf(kLoopBackDelay);

  // A loop-back run: A's index pattern at 0 ppm through the bypass buffer (NoSync), over
  // `protocol`.
  void StartLoopBack(const char* protocol) {
    RunOptions options;
    options.loopBack = true;
    options.offer.syncScheme = "NoSync";
    options.offer.streamingProtocol = protocol;
    options.offer.rtpDelayMs = kLoopBackDelay.count();
    options.offer.rtpDelayMaxMs = 2 * kLoopBackDelay.count();
    options.rtp.signal = "index";
    options.rtp.ppm = 0;
    options.rtp.toneHz = 0;
    Start(options);
  }

  // Silence comes back until A's stream has gone round; from its first sample on, every sample is
  // the next of the pattern but where it arrived within a stretch `held` sets apart.
  void ExpectThePatternBack(const HoldsSetApart& held) const {
    ExpectNoStreamBreaks(ServerId::A, held);
    const rtp_peer::WavAudio audio = _side->ReceivedAudio(ServerId::A);
    const rtp_peer::ArrivalTimes arrivals = _side->ReceivedArrivals(ServerId::A);
    ASSERT_EQ(audio.channels, 1);  // the pattern runs from sample to sample
    const auto first = audio.samples.begin() + static_cast<std::ptrdiff_t>(FirstSoundingFrame(audio));
    ASSERT_NE(first, audio.samples.end());
    const auto frameOf = [](float value) { return (static_cast<int64_t>(std::lround(value * 32768)) + 32768) % 65536; };
    size_t breaks = 0, apart = 0;
    std::string firstBreak;  // where and how the pattern first broke
    double firstBreakTime = 0;
    for (auto it = first + 1; it != audio.samples.end(); ++it) {
      if (frameOf(*it) == (frameOf(*(it - 1)) + 1) % 65536) continue;
      const double arrived = ArrivalSeconds(arrivals, static_cast<size_t>(it - audio.samples.begin()));
      if (!held.Judges(arrived)) {
        ++apart;
        continue;
      }
      if (breaks++ == 0) {
        firstBreakTime = arrived;
        firstBreak = "at sample " + std::to_string(it - first) + " (" + Fixed(arrived - EpochSeconds(_watch.Started()), 3, true) +
                     " s): " + std::to_string(frameOf(*(it - 1))) + " then " + std::to_string(frameOf(*it));
      }
    }
    EXPECT_EQ(breaks, 0u) << firstBreak << " (" << apart << " breaks within the stretches set apart)\n"
                          << held.Report() << "\nA's late sends: " << _side->Verdict(ServerId::A)["send_stalls"].dump()
                          << "\nthe program's lines about its stream from 2 s before the break:"
                          << StreamLinesFrom(firstBreakTime - 2);
    std::cout << apart << " breaks of the pattern within the stretches set apart" << std::endl;
    EXPECT_GT(audio.samples.end() - first, 4 * 48000);
    EXPECT_TRUE(held.LeavesEnough(ArrivalSeconds(arrivals, static_cast<size_t>(first - audio.samples.begin())),
                                  ArrivalSeconds(arrivals, audio.samples.size() - 1)));
  }

  // The program's log lines about its stream (under- and overflows, stream state, sync) from
  // `from` (seconds since 1970) on, at most 20, with their times from the watch's start.
  std::string StreamLinesFrom(double from) const {
    std::string shown;
    size_t count = 0;
    for (const program_logs::TimedLine& line : program_logs::LinesHolding(
             _folder.LogText(), {"underflow", "overflow", "RTP STREAM", "Sync FAIL", "OnSyncError", "Reinited"})) {
      if (line.time < from || ++count > 20) continue;
      shown += "\n  " + Fixed(line.time - EpochSeconds(_watch.Started()), 3, true) + " s: " + line.text;
    }
    return shown;
  }

  // Waits until the server has taken `packets` of the ingest's RTP and the run has gone on for a
  // second after the recovery from its last hold longer than `margin`, and for long enough that the
  // holds leave half of the span the test's verdict judges: from the frame `judgedFrom` picks to
  // the last packet the server took. A hold after the run's start sets apart a larger share of a
  // verdict that begins later, and the program's last packet comes a few ms before it stops.
  ::testing::AssertionResult WaitForJudgeableRtp(ServerId server, uint64_t packets, std::chrono::milliseconds margin,
                                                 std::chrono::milliseconds timeout,
                                                 const JudgedFrom& judgedFrom = FromTheStart) {
    std::optional<double> from;  // when the server took the frame the verdict begins with
    double to = 0;               // when it took the latest packet
    const bool judgeable = WaitFor(
        [&] {
          if (_side->PacketsReceived(server) < packets) return false;
          const size_t frame = from ? 0 : judgedFrom(_side->ReceivedAudio(server));
          const rtp_peer::ArrivalTimes arrivals = _side->ReceivedArrivals(server);
          if (!from) {
            const std::optional<std::chrono::steady_clock::time_point> at = arrivals.Of(frame);
            if (!at) return false;
            from = EpochSeconds(*at);
          }
          to = EpochSeconds(*arrivals.Latest());
          const HoldsSetApart held(_watch, margin);
          return held.RecoveredFor(kRecoveryShownSeconds) && held.LeavesEnough(*from, to);
        },
        timeout);
    if (judgeable) return ::testing::AssertionSuccess();
    if (!from) {
      return ::testing::AssertionFailure() << "the server took " << _side->PacketsReceived(server) << " of "
                                           << packets << " packets, without the frame the verdict begins with";
    }
    const HoldsSetApart held(_watch, margin);
    const ::testing::AssertionResult enough = held.LeavesEnough(*from, to);
    if (!enough) return enough;
    return ::testing::AssertionFailure() << "the run never went on for " << kRecoveryShownSeconds
                                         << " s after the recovery from its last hold\n"
                                         << held.Report();
  }

  // The machine's holds so far, those longer than `margin` set apart; reported in the test's
  // output.
  HoldsSetApart HeldApart(std::chrono::milliseconds margin, std::chrono::milliseconds recovery = HoldsSetApart::kRecovery) const {
    HoldsSetApart held(_watch, margin, recovery);
    std::cout << held.Report() << std::endl;
    return held;
  }

  // No break of the order of the ingest's stream at the server (a loss, a late or doubled packet,
  // a jump of the timestamps) arrived outside the stretches `held` sets apart.
  void ExpectNoStreamBreaks(ServerId server, const HoldsSetApart& held) const {
    size_t judged = 0, apart = 0;
    for (const rtp_peer::StreamBreak& each : _side->ReceivedBreaks(server)) {
      if (held.Judges(EpochSeconds(each.arrival))) {
        ++judged;
      } else {
        ++apart;
      }
    }
    EXPECT_EQ(judged, 0u) << "breaks of the stream's order outside the holds (" << apart << " within)\n"
                          << _side->Verdict(server).dump() << "\n"
                          << held.Report();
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
  // Outside the stretches `held` sets apart, which leave at least half of the run after the
  // settling.
  void ExpectTheToneClean(double settleSeconds, const HoldsSetApart& held) const {
    const rtp_peer::WavAudio audio = _side->ReceivedAudio(ServerId::A);
    const rtp_peer::ArrivalTimes arrivals = _side->ReceivedArrivals(ServerId::A);
    const fake_servers::ToneCheck check =
        JudgedTone(audio, arrivals, held, 440, settleSeconds, fake_servers::ToneFit::Drifting, 0.01);
    EXPECT_GE(check.minSnrDb, 60) << check.ToJson().dump() << "\n" << held.Report();
    const size_t frames = audio.samples.size() / std::max<uint16_t>(audio.channels, 1);
    ASSERT_GT(frames, static_cast<size_t>(settleSeconds * audio.sampleRate));
    EXPECT_TRUE(held.LeavesEnough(ArrivalSeconds(arrivals, static_cast<size_t>(settleSeconds * audio.sampleRate)),
                                  ArrivalSeconds(arrivals, frames - 1)));
  }

  // Once running, the soxr buffer neither ran over or dry nor lost its stream (the stream's first
  // packet, which its queue takes as a new start, comes before), outside the stretches `held`
  // sets apart.
  void ExpectTheSoxrBufferRanThrough(const HoldsSetApart& held) const {
    const std::string log = _folder.LogText();
    const size_t running = log.find("HandleRatio:");
    ASSERT_NE(running, std::string::npos);
    for (const program_logs::TimedLine& line :
         program_logs::LinesHolding(log, {"Total underflow", "Total overflow", "OnSyncError"}, running)) {
      EXPECT_FALSE(held.Judges(line.time)) << line.text << "\n" << held.Report();
    }
  }

  // Notes the machine's holds from before the program starts.
  test_support::MachineHoldWatch _watch{HoldsSetApart::kWatchThreshold};
  // Every element of "LogStates" is an object of exactly one member.
  ProgramFolder _folder{R"([{"*.Receiver.Trace": true}, {"*.Receiver.Log": true}])"};
  uint16_t _ingestRtpPort = test_support::FreeUdpPort();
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
  ASSERT_TRUE(WaitForJudgeableRtp(ServerId::A, 300, kCaptureMargin, 30s)) << _program->Output() << _folder.LogText();
  StopProgram();
  const HoldsSetApart held = HeldApart(kCaptureMargin);
  ExpectNoStreamBreaks(ServerId::A, held);
  EXPECT_EQ(_side->Verdict(ServerId::A)["received"]["wrong_payload_type"], 0);

  const rtp_peer::WavAudio audio = _side->ReceivedAudio(ServerId::A);
  const rtp_peer::ArrivalTimes arrivals = _side->ReceivedArrivals(ServerId::A);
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
    if (std::abs(audio.samples[n] - expected) <= ulp || !held.Judges(ArrivalSeconds(arrivals, n))) continue;
    if (++off <= 5) ADD_FAILURE() << "sample " << n << ": " << audio.samples[n] << " against " << expected;
  }
  EXPECT_EQ(off, 0u);
  EXPECT_TRUE(held.LeavesEnough(ArrivalSeconds(arrivals, 0), ArrivalSeconds(arrivals, audio.samples.size() - 1)));
}

TEST_F(AudioEndToEnd, The16BitSineKeeps90Db) {
  RunOptions options;
  options.rtp.toneHz = kIngestToneHz;
  Start(options);
  constexpr double kSettleSeconds = 0.5;
  ASSERT_TRUE(WaitForJudgeableRtp(ServerId::A, 300, kCaptureMargin, 30s, SettledFor(kSettleSeconds))) << _program->Output();
  StopProgram();
  const HoldsSetApart held = HeldApart(kCaptureMargin);
  ExpectNoStreamBreaks(ServerId::A, held);
  const rtp_peer::WavAudio audio = _side->ReceivedAudio(ServerId::A);
  const rtp_peer::ArrivalTimes arrivals = _side->ReceivedArrivals(ServerId::A);
  const fake_servers::ToneCheck check =
      JudgedTone(audio, arrivals, held, kIngestToneHz, kSettleSeconds, fake_servers::ToneFit::Exact, 0.1);
  EXPECT_GE(check.minSnrDb, 90) << check.ToJson().dump() << "\n" << held.Report();
  EXPECT_TRUE(held.LeavesEnough(ArrivalSeconds(arrivals, static_cast<size_t>(kSettleSeconds * audio.sampleRate)),
                                ArrivalSeconds(arrivals, audio.samples.size() - 1)));
}

// Loop-back mode: the ingest sends back what it plays. At 0 ppm with NoSync (bypass buffer) A's
// index pattern returns bit-exact; over the link's binary frames too. A starts sending within a
// packet of the ingest's first one, while the buffer's pre-roll lasts. The servers offer 200 ms in
// 400 ms, as for the soxr runs: the default 15 ms in 30 ms takes one 10 ms packet early or late
// (the bypass buffer's own test plays that), and on a busy machine the device and socket threads
// at normal priority stall for 50 ms and more now and then, which with holds of the machine of 20
// to 60 ms and A's sender as late put 100 ms in 200 ms out of step by more than its 100 ms either
// way: silence, or a trim after an overflow.
TEST_F(AudioEndToEnd, LoopBackReturnsTheServersSignalExactly) {
  for (const char* protocol : {"RtpOverUdp", "RtpOverTcp"}) {
    SCOPED_TRACE(protocol);
    StartLoopBack(protocol);
    ASSERT_TRUE(WaitForJudgeableRtp(ServerId::A, 500, kLoopBackMargin, 60s, FirstSoundingFrame)) << _program->Output();
    StopProgram();
    EXPECT_EQ(_side->Verdict(ServerId::A)["over_link"].get<bool>(), std::string(protocol) == "RtpOverTcp");
    ExpectThePatternBack(HeldApart(kLoopBackMargin));
    _side->Stop();
    _pair->Stop();
    _side.reset();
    _pair.reset();
  }
}

// The judgement itself, under a hold as a virtual machine's host makes one: the test with its
// watch and fake servers and the program are stopped together for 300 ms in the middle of a
// loop-back run. The watch sees the hold, the verdict sets it apart with the 2 s after it and
// judges the rest, so the run passes once the program has recovered.
TEST_F(AudioEndToEnd, LoopBackJudgesAroundAHoldOfTheWholeMachine) {
  constexpr auto kHold = 300ms;
  StartLoopBack("RtpOverUdp");
  ASSERT_TRUE(WaitForRtp(ServerId::A, 300, 30s)) << _program->Output();
  const double holdFrom = test_support::EpochSecondsNow();
  ASSERT_TRUE(test_support::StopTogether({_program->Pid()}, kHold));
  const double holdTo = test_support::EpochSecondsNow();
  const uint64_t before = _side->PacketsReceived(ServerId::A);
  ASSERT_TRUE(WaitForJudgeableRtp(ServerId::A, before + 300, kLoopBackMargin, 60s, FirstSoundingFrame))
      << _program->Output();
  StopProgram();
  const HoldsSetApart held = HeldApart(kLoopBackMargin);
  const bool named = std::any_of(held.Spans().begin(), held.Spans().end(), [&](const test_support::Span& span) {
    return span.from <= holdFrom + 0.05 && span.to >= holdTo + 1.9;
  });
  EXPECT_TRUE(named) << "no stretch set apart for the hold from " << Fixed(holdFrom - EpochSeconds(_watch.Started()), 3, true)
                     << " s to " << Fixed(holdTo - EpochSeconds(_watch.Started()), 3, true) << " s\n"
                     << held.Report();
  EXPECT_NE(held.Report().find("[set apart]"), std::string::npos) << held.Report();
  ExpectThePatternBack(held);
}

// Loop-back through the soxr buffer: A's +100 ppm tone comes back clean at the ingest's clock.
// The same deep buffer as for playback below.
TEST_F(AudioEndToEnd, LoopBackAt100PpmReturnsTheToneThroughSoxr) {
  constexpr auto kDelay = 200ms;
  constexpr auto kMargin = HoldsSetApart::MarginOf(kDelay);
  RunOptions options;
  options.realTime = true;
  options.loopBack = true;
  options.rtp.signal = "sine:440";
  options.rtp.toneHz = 440;
  options.offer.rtpDelayMs = kDelay.count();
  options.offer.rtpDelayMaxMs = 2 * kDelay.count();
  Start(options);
  constexpr double kSettleSeconds = 5;
  ASSERT_TRUE(WaitForJudgeableRtp(ServerId::A, 4000, kMargin, 90s, SettledFor(kSettleSeconds))) << _program->Output();
  StopProgram();
  const HoldsSetApart held = HeldApart(kMargin);
  ExpectTheToneClean(kSettleSeconds, held);
  ExpectTheSoxrBufferRanThrough(held);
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
  ASSERT_TRUE(WaitForJudgeableRtp(ServerId::A, 300, kCaptureMargin, 60s)) << _program->Output() << _folder.LogText();
  StopProgram();
  const HoldsSetApart held = HeldApart(kCaptureMargin);
  const std::vector<std::string> routes = unit->State().routes;
  unit->Stop();
  EXPECT_EQ(routes, std::vector<std::string>{"off"});

  // Every sample is a step of the ramp, 256 above the one before (the 24-bit value of a 16-bit
  // step), but where a packet of the unit came late and the ingest sent silence, and within the
  // stretches set apart.
  const rtp_peer::WavAudio audio = _side->ReceivedAudio(ServerId::A);
  const rtp_peer::ArrivalTimes arrivals = _side->ReceivedArrivals(ServerId::A);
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
    } else if (held.Judges(ArrivalSeconds(arrivals, n)) && ++off <= 5) {
      ADD_FAILURE() << "sample " << n << ": " << value << " after " << before;
    }
  }
  EXPECT_GE(ramp, 48000u);
  EXPECT_LE(off, 5u) << held.Report();
  EXPECT_TRUE(held.LeavesEnough(ArrivalSeconds(arrivals, 0), ArrivalSeconds(arrivals, audio.samples.size() - 1)));
}

// A stop of the whole program, as a virtual machine's host or a debugger holds it; times are
// seconds since 1970.
struct ProgramStop {
  std::chrono::milliseconds length;
  double to = 0;     // continued
  double until = 0;  // the next stop, or the end of the run
  double settleSeconds = 0;  // from `to` until the estimate and the pitch are judged

  std::string Name() const { return "the " + std::to_string(length.count()) + " ms stop"; }
};

// No "Total underflow" or "Total overflow" line of the soxr buffer later than `quietAfter`
// seconds past the stop's end, but within the stretches `held` sets apart.
void ExpectNoBufferErrorLinesAfter(const std::string& log, const ProgramStop& stop, double quietAfter,
                                   const HoldsSetApart& held) {
  std::vector<program_logs::TimedLine> late;
  for (const program_logs::TimedLine& line : program_logs::LinesHolding(log, {"Total underflow", "Total overflow"})) {
    if (line.time > stop.to + quietAfter && line.time <= stop.until && held.Judges(line.time)) late.push_back(line);
  }
  std::string shown;
  for (size_t i = 0; i < late.size() && i < 8; ++i) {
    shown += "\n  " + Fixed(late[i].time - stop.to, 3, true) + " s: " + late[i].text;
  }
  EXPECT_TRUE(late.empty()) << late.size() << " under- or overflow lines from " << quietAfter << " s after "
                            << stop.Name() << " ended until " << Fixed(stop.until - stop.to, 1)
                            << " s after it (times from its end):" << shown;
}

// Whether the soxr buffer started over (": Reinited") within `seconds` after the stop's end, as
// after a stop that overran the socket's queue.
bool StartedOverAfter(const std::string& log, const ProgramStop& stop, double seconds) {
  const std::vector<program_logs::TimedLine> lines = program_logs::LinesHolding(log, {": Reinited"});
  return std::any_of(lines.begin(), lines.end(), [&](const program_logs::TimedLine& line) {
    return line.time >= stop.to - 0.5 && line.time <= stop.to + seconds;
  });
}

// The soxr buffer's clock estimates, from the "HandleRatio: r_fix=..." lines of its trace, with
// their times (seconds since 1970); a line whose estimate cannot be read has none.
struct Estimate {
  double time = 0;
  std::optional<double> rFix;
  std::string text;
};
std::vector<Estimate> Estimates(const std::string& log) {
  std::vector<Estimate> estimates;
  for (const program_logs::TimedLine& line : program_logs::LinesHolding(log, {"HandleRatio: r_fix="})) {
    double rFix = 0;
    const size_t at = line.text.find("r_fix=");
    const bool read = std::sscanf(line.text.c_str() + at, "r_fix=%lf", &rFix) == 1;
    estimates.push_back({line.time, read ? std::optional<double>(rFix) : std::nullopt, line.text});
  }
  return estimates;
}

// Every clock estimate of the soxr buffer from `from` (seconds since 1970) on lies within
// `tolerancePpm` of `trueRatio`.
void ExpectTheEstimateBackFrom(const std::string& log, const ProgramStop& stop, double from, double trueRatio,
                               double tolerancePpm) {
  const double after = from - stop.to;
  size_t judged = 0;
  double worstPpm = 0;
  std::string shown;
  for (const Estimate& estimate : Estimates(log)) {
    if (estimate.time < from || estimate.time > stop.until) continue;
    ASSERT_TRUE(estimate.rFix.has_value()) << estimate.text;
    const double ppm = (*estimate.rFix / trueRatio - 1) * 1e6;
    ++judged;
    if (std::abs(ppm) > std::abs(worstPpm)) worstPpm = ppm;
    shown += "\n  " + Fixed(estimate.time - stop.to, 3, true) + " s: r_fix=" + Fixed(*estimate.rFix, 6) + " (" +
             Fixed(ppm, 1, true) + " ppm)";
  }
  EXPECT_GE(judged, 3u) << "ratio trace lines from " << Fixed(after, 1) << " s after " << stop.Name();
  EXPECT_LE(std::abs(worstPpm), tolerancePpm)
      << "the clock estimate from " << Fixed(after, 1) << " s after " << stop.Name() << " ended, against the true "
      << Fixed(trueRatio, 6) << " (times from its end):" << shown;
}

// The last `count` clock estimate lines, one a line.
std::string LastEstimates(const std::string& log, size_t count) {
  const std::vector<Estimate> estimates = Estimates(log);
  std::string shown;
  for (size_t i = estimates.size() - std::min(count, estimates.size()); i < estimates.size(); ++i) {
    shown += "\n  " + estimates[i].text;
  }
  return shown;
}

// The last `count` clock estimates lie within `tolerancePpm` of `trueRatio`: the estimate has
// settled.
bool EstimateSettled(const std::string& log, double trueRatio, double tolerancePpm, size_t count) {
  const std::vector<Estimate> estimates = Estimates(log);
  if (estimates.size() < count) return false;
  return std::all_of(estimates.end() - static_cast<std::ptrdiff_t>(count), estimates.end(), [&](const Estimate& e) {
    return e.rFix && std::abs((*e.rFix / trueRatio - 1) * 1e6) <= tolerancePpm;
  });
}

// The played tone's pitch (its phase followed, as the drift report does) from `fromTime` (seconds
// since 1970) until `margin` seconds before the next stop lies within `tolerancePpm` of `toneHz`.
// The playback log lacks what the device clocks skipped in each stop and hold, and its start is
// known to the second of a file's name, so a position read as a time may have played up to the
// stops and holds so far and a second later: the margin keeps the span clear of the next stop.
void ExpectThePitchBackFrom(const program_logs::PlayedAudio& played, const ProgramStop& stop, double fromTime,
                            double margin, double toneHz, double tolerancePpm) {
  ASSERT_TRUE(played.start.has_value()) << "the playback log has no file started at a full minute";
  const double after = fromTime - stop.to;
  const double from = fromTime - *played.start;
  const double to = stop.until - margin - *played.start;
  ASSERT_GT(to - from, 1.0) << "the span to judge the pitch in after " << stop.Name();
  const double ppm = fake_servers::ToneFrequencyOffsetPpm(played.audio, toneHz, from, to);
  const std::string figure = "the played tone from " + Fixed(after, 1) + " s to " + Fixed(to - from + after, 1) +
                             " s after " + stop.Name() + " ended: " + Fixed(ppm, 1, true) + " ppm from " +
                             Fixed(toneHz, 0) + " Hz";
  std::cout << figure << std::endl;
  EXPECT_LE(std::abs(ppm), tolerancePpm) << figure;
}

// The whole program stopped for 300 ms and later for 1 s (SIGSTOP, SIGCONT), with A's clock
// 300 ppm slow: both device clocks time out and restart, and the soxr buffer takes at once what
// the socket kept meanwhile. From 2 s after each stop on the buffer neither runs over nor dry, and
// from 20 s on its clock estimate and the played tone are back within 20 ppm of the truth. A's
// sender resamples its 440 Hz tone onto its own clock, so the stream carries 1 - 300e-6 frames for
// every frame played (r_fix near 0.99970) and the tone plays at 440 Hz on this machine's clock.
// It waits for the clock estimate to settle, then the stops and the runs after them are real time
// passing; its figures come from the logs.
// It judges recovery, not real-time precision: the deeper buffer of the soxr runs above rides
// out what a loaded machine holds up, and nothing is judged in the 2 s after a stop. A hold of the
// machine longer than that buffer's delay is a stop of everything, the test's sender too: the
// buffer is judged again 2 s after it, and the estimate and the pitch 20 s after the later of the
// stop and the hold, the run going on until there are 10 s to judge. The pitch is read over what
// of those 10 s the playback log surely holds: over less than 3 s, the ratio control's drain of a
// loaded machine's fill jitter read as 24 ppm. A stop that overruns the socket's queue (the 1 s
// one) makes the buffer start over and measure the clocks afresh, as at the start: on a loaded
// machine such an estimate was seen 20.6 ppm off 20 s after the stop and 16 ppm a second later,
// so after a restart the estimate and the pitch are judged from 30 s on.
TEST_F(AudioEndToEnd, PlaybackRecoversFromStopsOfTheWholeProgram) {
  constexpr double kServerPpm = -300;
  constexpr double kToneHz = 440;
  constexpr double kQuietAfterSeconds = 2;
  constexpr auto kSettledAfter = 20s;
  constexpr double kSettledAfterSeconds = 20;
  constexpr double kSettledAfterRestartSeconds = 30;
  constexpr auto kRestartSeen = 5s;  // a restart after a stop comes within this
  constexpr double kTolerancePpm = 20;
  constexpr double kSettledPpm = 10;     // the estimate before the first stop
  constexpr double kJudgedSeconds = 10;  // of the settled estimate and pitch after each stop
  constexpr auto kDelay = 200ms;
  constexpr auto kMargin = HoldsSetApart::MarginOf(kDelay);
  RunOptions options;
  options.realTime = true;
  options.rtp.ppm = kServerPpm;
  options.rtp.signal = "sine:440";
  options.offer.rtpDelayMs = kDelay.count();
  options.offer.rtpDelayMaxMs = 2 * kDelay.count();
  Start(options);
  const double trueRatio = 1 + kServerPpm * 1e-6;
  ASSERT_TRUE(WaitFor([&] { return EstimateSettled(_folder.LogText(), trueRatio, kSettledPpm, 3); }, 90s))
      << "the clock estimate did not settle within " << kSettledPpm << " ppm of " << Fixed(trueRatio, 6)
      << "; its last estimates:" << LastEstimates(_folder.LogText(), 10);
  std::vector<ProgramStop> stops;
  for (const std::chrono::milliseconds length : {300ms, 1000ms}) {
    ProgramStop stop{length};
    _program->Signal(SIGSTOP);
    std::this_thread::sleep_for(length);  // real time: the stop itself
    _program->Signal(SIGCONT);
    stop.to = test_support::EpochSecondsNow();
    std::this_thread::sleep_for(kRestartSeen);  // real time: the program plays on after the stop
    stop.settleSeconds = StartedOverAfter(_folder.LogText(), stop, std::chrono::duration<double>(kRestartSeen).count())
                             ? kSettledAfterRestartSeconds
                             : kSettledAfterSeconds;
    // Real time: the program plays on for the judgement, longer when the machine was held.
    WaitFor(
        [&] {
          return test_support::EpochSecondsNow() >= stop.to + stop.settleSeconds + kJudgedSeconds &&
                 HoldsSetApart(_watch, kMargin, kSettledAfter).RecoveredFor(kJudgedSeconds);
        },
        90s);
    stop.until = test_support::EpochSecondsNow();
    stops.push_back(stop);
  }
  StopProgram();

  const HoldsSetApart quietAfterHolds = HeldApart(kMargin);
  const HoldsSetApart settledAfterHolds(_watch, kMargin, kSettledAfter);
  const std::string log = _folder.LogText();
  const program_logs::PlayedAudio played = program_logs::ReadPlaybackLog(_folder.Path() / "audio-logs");
  double stopped = 0;  // the stops' lengths up to each stop's end
  for (const ProgramStop& stop : stops) {
    SCOPED_TRACE(stop.Name());
    stopped += std::chrono::duration<double>(stop.length).count();
    ExpectNoBufferErrorLinesAfter(log, stop, kQuietAfterSeconds, quietAfterHolds);
    const test_support::Span settled = settledAfterHolds.LastJudged(stop.to + stop.settleSeconds, stop.until);
    ASSERT_GE(settled.Seconds(), kJudgedSeconds)
        << "the machine was held for so long that the settled playback cannot be judged\n" << quietAfterHolds.Report();
    ExpectTheEstimateBackFrom(log, stop, settled.from, trueRatio, kTolerancePpm);
    const double margin = stopped + settledAfterHolds.HeldSeconds(stop.until) + 1;
    ExpectThePitchBackFrom(played, stop, settled.from, margin, kToneHz, kTolerancePpm);
  }
}

}  // namespace
