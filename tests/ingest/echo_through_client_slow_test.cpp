// Echo cancellation through the RTP audio client on a simulated ASIO-style driver whose outputs
// reach its inputs through a room: one block, then 40 ms more, through a short response of a
// direct path and a few reflections. The fake server streams speech to the client, which plays it
// at -6 dB (its playback gain, applied after the far end is kept as echo reference), captures the
// echo, cleans it and sends it back. The client's own audio logs give what it played (before the
// gain) and what it sent (after processing); the echo it captured is what it played through the
// gain and the room, worked out here as the driver works it. So each run measures itself:
// - with the Bypass engine (processing on, nothing changing the audio), what the client sends is
//   what it captured, sample for sample, one fixed lag later;
// - with the echo canceller, the echo return loss enhancement ERLE = 10 log10(E[captured^2] /
//   E[sent^2]) over the last seconds is at least 30 dB and within 2 dB of the figure with 10 ms
//   blocks over the same seconds (counted up to 35 dB: beyond it a run's figure changes from run
//   to run, 35 to 81 dB seen for one block), for the driver's default 256-frame block and for 960 frames
//   (also with 10 ms queues, which hold less than one block), with the synchronous and the
//   asynchronous processor.
// The runs play in real time. A watch notes the machine's holds: what the client sent within a
// hold longer than the buffers' delay and the recovery time after it is not measured (the
// asynchronous processor passes frames unprocessed while its worker is held).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audiodevs/backends/asio/asio_driver_config.h"
#include "fake_server_pair.h"
#include "ingest/audio/client/rtp_audio_client.h"
#include "rtp_side.h"
#include "support/counting_debug_log.h"
#include "support/free_port.h"
#include "support/holds_set_apart.h"
#include "support/machine_hold_watch.h"
#include "support/speech.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"
#include "wav_file.h"

namespace Media {
namespace {

using namespace std::chrono_literals;
using AudioProcessing::EngineType;
using AudioProcessing::ProcessorMode;
using fake_servers::ServerId;
using test_support::HoldsSetApart;
using test_support::WaitFor;

constexpr uint32_t kRate = 48000;
constexpr size_t kPiece = kRate / 100;  // 10 ms, the unit of measurement
constexpr float kEchoGain = 0.5f;       // -6 dB, exact in floats
constexpr uint32_t kRoomDelay = kRate / 25;  // 40 ms beyond the driver's block
constexpr auto kDelay = 40ms;           // the RTP buffers'
constexpr auto kMargin = HoldsSetApart::MarginOf(kDelay);
constexpr size_t kMaxLag = kRate / 4;  // the room, the block, the processor's latency and the logs' starts

// The room's impulse response over 5 ms: the direct path, then reflections of alternating sign
// fading away.
std::vector<double> Room() {
  std::vector<double> taps(kRate / 200, 0.0);
  taps[0] = 1.0;
  const std::pair<size_t, double> reflections[] = {{37, 0.35}, {89, -0.22}, {151, 0.14}, {211, -0.08}};
  for (const auto& [tap, gain] : reflections) taps[tap] = gain;
  return taps;
}

// The echo the driver gives of what the client played (before its gain), at the lag of the room's
// delay and the block left out: the same sum, in the same order, as the driver's, so it is exact.
std::vector<float> EchoOf(const std::vector<float>& played) {
  const std::vector<double> room = Room();
  std::vector<float> echo(played.size(), 0.0f);
  for (size_t i = 0; i < played.size(); ++i) {
    double sum = 0.0;
    for (size_t t = 0; t < room.size() && t <= i; ++t) sum += room[t] * static_cast<double>(kEchoGain * played[i - t]);
    echo[i] = static_cast<float>(sum);
  }
  return echo;
}

// The driver's block and the client's queue lengths (each way), which the processor's stream
// delay and the far end's room are taken from.
struct Block {
  const char* name;
  int32_t frames;
  int32_t queueMs;
};
constexpr Block kTenMs{"480 frames", 480, 10};
constexpr Block kBlocks[] = {{"256 frames", 256, 10}, {"960 frames", 960, 20}, {"960 frames, 10 ms queues", 960, 10}};

const char* NameOf(ProcessorMode mode) { return mode == ProcessorMode::Sync ? "synchronous" : "asynchronous"; }

double Db(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-12)); }

// The samples an audio logger wrote under `folder`: a new file begins at each minute, and the
// files' names (date, then time) sort in their order.
std::vector<float> Logged(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(folder)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.path().extension() == ".wav") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<float> samples;
  for (const std::filesystem::path& file : files) {
    const std::vector<float> part = rtp_peer::ReadWav(file).samples;
    samples.insert(samples.end(), part.begin(), part.end());
  }
  return samples;
}

// What the client logged in one run, and which of its 10 ms pieces the machine's holds leave to
// judge.
struct Logs {
  std::vector<float> played;  // before the playback gain
  std::vector<float> echo;    // what the played audio brings to the capture, at lag 0
  std::vector<float> sent;    // after processing
  std::vector<bool> judged;   // by piece of `sent`
  ::testing::AssertionResult leavesEnough = ::testing::AssertionSuccess();  // the holds leave half
};

// The lags at which the pieces of sent[from, to) are exactly the echo of what was played, each
// piece's the first that matches; silent pieces match anywhere and are left out. The pieces are
// shorter than any device block, so that a block placed wrongly shows as a lag of its own.
constexpr size_t kLagPiece = 64;
std::set<size_t> PieceLags(const Logs& logs, size_t from, size_t to, size_t& unmatched) {
  std::set<size_t> lags;
  unmatched = 0;
  for (size_t piece = from; piece + kLagPiece <= to; piece += kLagPiece) {
    bool silent = true;
    for (size_t i = piece; i < piece + kLagPiece; ++i) silent = silent && logs.sent[i] == 0.0f;
    if (silent) continue;
    bool found = false;
    for (size_t lag = 0; lag <= std::min(kMaxLag, piece) && !found; ++lag) {
      size_t i = piece;
      while (i < piece + kLagPiece && logs.sent[i] == logs.echo[i - lag]) ++i;
      if (i == piece + kLagPiece) {
        lags.insert(lag);
        found = true;
      }
    }
    if (!found) ++unmatched;
  }
  return lags;
}

// ERLE over the pieces of [from, to) that `judged` marks: the echo the client captured against
// what it sent. Over seconds of speech the lag between the two does not count.
struct Erle {
  double db = 0;
  double judgedSeconds = 0;
};
Erle MeasureErle(const Logs& logs, const std::vector<bool>& judged, size_t from, size_t to) {
  double captured = 0, sent = 0;
  Erle erle;
  for (size_t piece = from; piece + kPiece <= to; piece += kPiece) {
    if (!judged[piece / kPiece]) continue;
    captured += ingest_test::MeanSquare(logs.echo, piece, piece + kPiece);
    sent += ingest_test::MeanSquare(logs.sent, piece, piece + kPiece);
    erle.judgedSeconds += 0.01;
  }
  erle.db = Db(captured / std::max(sent, 1e-20));
  return erle;
}

// The pieces that the holds of both runs leave to judge. The ERLE of one run changes from second
// to second of the speech (some 30 dB while the canceller still converges, some 60 dB after), so
// two runs compare over the same seconds.
std::vector<bool> JudgedInBoth(const Logs& a, const Logs& b) {
  std::vector<bool> both(std::min(a.judged.size(), b.judged.size()));
  for (size_t piece = 0; piece < both.size(); ++piece) both[piece] = a.judged[piece] && b.judged[piece];
  return both;
}

class EchoThroughTheClient : public ::testing::Test {
 protected:
  void SetUp() override {
    rtp_peer::WavAudio speech;
    speech.sampleRate = kRate;
    speech.channels = 1;
    speech.samples = ingest_test::Speak(ingest_test::kFarEndText, ingest_test::kFarEndVoice, kRate, folder_.Path());
    ASSERT_GT(speech.samples.size(), size_t{12} * kRate) << "espeak-ng and ffmpeg make the speech";
    speechFile_ = folder_.Path() / "far-end.wav";
    rtp_peer::WriteWav(speechFile_, speech);
  }

  // Plays `seconds` of the far end through the client on the driver with `block`, its processor
  // in `mode` with `engine` and the echo canceller on.
  Logs Run(const Block& block, ProcessorMode mode, EngineType engine, double seconds) {
    const test_support::MachineHoldWatch watch{HoldsSetApart::kWatchThreshold};
    asio::SimulatedAsioDriverConfig driver;
    driver.Key = L"SimAsio";
    driver.Inputs = 1;
    driver.Outputs = 1;
    driver.Rates = {double{kRate}};
    driver.PreferredSize = block.frames;
    driver.Loopback = true;
    driver.LoopbackDelay = kRoomDelay;
    driver.LoopbackResponse = Room();
    const asio::ScopedAsioDrivers drivers({driver});

    fake_servers::PairOptions pairOptions;
    pairOptions.a = {{"127.0.0.1"}, 0, false};
    pairOptions.b.enabled = false;
    pairOptions.rtp.rtpPort = test_support::FreeUdpPort();  // the server's RTP
    pairOptions.rtp.sampleRate = kRate;
    pairOptions.rtp.codecType = "PCM16Fixed";
    fake_servers::FakeServerPair pair(pairOptions);
    pair.Start();
    fake_servers::RtpSideOptions sideOptions;
    sideOptions.signal = "wav:" + speechFile_.string();
    sideOptions.ppm = 0;
    sideOptions.toneHz = 0;
    fake_servers::RtpSide side(pair, sideOptions);
    side.Start();

    const uint16_t recvPort = test_support::FreeUdpPort();
    // The login tells the server where the client takes its RTP.
    fake_servers::LinkRecord login;
    login.kind = fake_servers::LinkRecord::Kind::Json;
    login.server = ServerId::A;
    login.message = {{"msg", "login"}, {"rtp-addr", "127.0.0.1"}, {"rtp-port", recvPort}, {"num-chans", 1}};
    side.OnRecord(login);

    const test_support::TempFolder logFolder;
    std::optional<RtpAudioClient> client(std::in_place, registry_);
    client->SetInputChannelRanges({{0, 0}});
    client->SetOutputChannelRanges({{0, 0}});
    client->SetCaptureDevice({L"SimAsio", AudioDeviceDirection::Capture, AudioDriverType::ASIO}).MarkHandled();
    client->SetPlaybackDevice({L"SimAsio", AudioDeviceDirection::Playback, AudioDriverType::ASIO}).MarkHandled();
    client->SetAudioLogParams(true, true, logFolder.Path().wstring(), media::AudioCodecType::PCM32Float);
    AudioProcessing::AudioProcessorSettings settings;
    settings.residualEchoDetector = false;
    settings.echoCanceller = true;
    // The processor's stream delay is the sum of the queues; the 0.3 module's echo canceller
    // finds the echo within some -100 to +60 ms of the delay it is told.
    client->StartStreams(block.queueMs, block.queueMs, engine, settings, mode);

    Quorvel::Core::ClientRtpParams params;
    params.Id = L"echo";
    params.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, kRate, 1);
    params.RtpAudioDataLength = 10;
    params.RecvTransport.Address1 = Network::SockAddr(L"127.0.0.1", recvPort);
    params.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", pairOptions.rtp.rtpPort);
    for (Network::RtpTransportParams* transport : {static_cast<Network::RtpTransportParams*>(&params),
                                                   &params.RecvTransport, &params.SendTransport}) {
      transport->RecvDelay = kDelay.count();
      transport->RecvDelayMax = 2 * kDelay.count();
    }
    EXPECT_TRUE(client->ResetRtp(params).IsOk());
    // The capture log begins about now, at the devices' first blocks.
    const double started = test_support::EpochSecondsNow();
    const float echoGain[] = {kEchoGain};
    client->SetPlaybackGains(echoGain, true);
    EXPECT_NE(client->GetAudioProcessor(), nullptr);

    // The logs end some way before what the server has heard: a second more is waited for.
    const auto packets = static_cast<uint64_t>((seconds + 1.0) * 100);
    EXPECT_TRUE(WaitFor([&] { return side.PacketsReceived(ServerId::A) >= packets; }, 60s));
    client->StopAudioInternal(false);
    client->Deinit(false);
    client.reset();
    side.Stop();
    pair.Stop();

    Logs logs;
    logs.played = Logged(logFolder.Path() / "Playback");
    logs.echo = EchoOf(logs.played);
    logs.sent = Logged(logFolder.Path() / "Capture");
    const HoldsSetApart held(watch, kMargin);
    std::cout << held.Report() << std::endl;
    // A piece is judged when the time it was due, give or take the devices' start, lies outside
    // the stretches set apart.
    for (size_t piece = 0; piece + kPiece <= logs.sent.size(); piece += kPiece) {
      const double due = started + static_cast<double>(piece) / kRate;
      logs.judged.push_back(held.Judges(due - 0.1, due + 0.1));
    }
    logs.leavesEnough = held.LeavesEnough(started, started + static_cast<double>(logs.sent.size()) / kRate);
    return logs;
  }

  // With the Bypass engine the client sends what it captured, whole and in order, one lag later.
  void ExpectSentIsCaptured(const Block& block, ProcessorMode mode) {
    SCOPED_TRACE(std::string(block.name) + ", " + NameOf(mode) + " processor, Bypass engine");
    const Logs logs = Run(block, mode, EngineType::Bypass, 4.0);
    const size_t from = 2 * kRate, to = 4 * kRate;
    ASSERT_GE(logs.sent.size(), to);
    ASSERT_GE(logs.played.size(), to);
    ASSERT_GT(ingest_test::MeanSquare(logs.sent, from, to), 1e-4) << "the client captures the far end's speech";
    size_t unmatched = 0;
    const std::set<size_t> lags = PieceLags(logs, from, to, unmatched);
    std::ostringstream text;
    for (size_t lag : lags) text << ' ' << lag;
    std::cout << block.name << ", " << NameOf(mode) << " processor, Bypass engine: the sent audio is the captured "
              << "audio at lags (samples)" << text.str() << "; " << unmatched << " pieces of " << kLagPiece
              << " samples at none within " << kMaxLag << std::endl;
    EXPECT_EQ(unmatched, 0u);
    ASSERT_EQ(lags.size(), 1u) << "lags:" << text.str();
    const size_t lag = *lags.begin();
    size_t equal = 0;
    for (size_t i = from; i < to; ++i) equal += logs.sent[i] == logs.echo[i - lag] ? 1 : 0;
    EXPECT_EQ(equal, to - from) << "at the lag of " << lag << " samples";
  }

  // A run of the echo canceller with `block` in `mode`, long enough to measure its last seconds.
  std::optional<Logs> CancellingRun(const Block& block, ProcessorMode mode) {
    Logs logs = Run(block, mode, EngineType::WebRTC3, kSeconds);
    if (logs.sent.size() < kSeconds * kRate || logs.played.size() < kSeconds * kRate) {
      ADD_FAILURE() << block.name << ": the client logged " << logs.sent.size() << " samples sent and "
                    << logs.played.size() << " played";
      return std::nullopt;
    }
    EXPECT_TRUE(logs.leavesEnough) << block.name << ", " << NameOf(mode) << " processor";
    return logs;
  }

  // The ERLE of a run over the pieces of its last seconds that `judged` marks, shown as `what`.
  static Erle ErleOver(const Logs& logs, const std::vector<bool>& judged, const std::string& what) {
    const Erle erle = MeasureErle(logs, judged, kFromSeconds * kRate, kSeconds * kRate);
    std::cout << what << ": ERLE " << erle.db << " dB over " << erle.judgedSeconds << " s judged" << std::endl;
    return erle;
  }

  // Every block in `mode`: ERLE against the 10 ms blocks' over the same seconds, and the audio sent
  // unchanged without processing.
  void ExpectEveryBlockCancels(ProcessorMode mode) {
    const std::string processor = std::string(NameOf(mode)) + " processor";
    std::optional<Logs> tenMs = CancellingRun(kTenMs, mode);
    ASSERT_TRUE(tenMs.has_value());
    EXPECT_GE(ErleOver(*tenMs, tenMs->judged, std::string(kTenMs.name) + ", " + processor).db, 30.0)
        << kTenMs.name << ", " << processor;
    for (const Block& block : kBlocks) {
      const std::optional<Logs> logs = CancellingRun(block, mode);
      if (!logs) continue;
      const std::string name = std::string(block.name) + ", " + processor;
      EXPECT_GE(ErleOver(*logs, logs->judged, name).db, 30.0) << name;
      std::vector<bool> both = JudgedInBoth(*tenMs, *logs);
      // Holds in one run and in the other can leave less than a second that both judge: the 10 ms
      // blocks then play again (at most twice), so that the two compare over enough of the same
      // speech. Only the machine's holds decide it, never a figure.
      const auto secondsInBoth = [&] {
        return MeasureErle(*logs, both, kFromSeconds * kRate, kSeconds * kRate).judgedSeconds;
      };
      for (int again = 0; again < 2 && secondsInBoth() < 1.0; ++again) {
        std::optional<Logs> rerun = CancellingRun(kTenMs, mode);
        if (!rerun) break;
        tenMs = std::move(rerun);
        both = JudgedInBoth(*tenMs, *logs);
      }
      const Erle erle = ErleOver(*logs, both, name + ", where both runs are judged");
      const Erle reference = ErleOver(*tenMs, both, std::string(kTenMs.name) + ", " + processor + ", the same seconds");
      EXPECT_GE(erle.judgedSeconds, 1.0) << name << ": the holds of this run and the 10 ms blocks' leave too little";
      EXPECT_GE(erle.db, std::min(reference.db, kComparedUpToDb) - 2.0)
          << name << ", against " << reference.db << " dB with 10 ms blocks over the same " << erle.judgedSeconds
          << " s";
      RecordProperty("erle_db_" + std::to_string(block.frames) + "_frames_" + std::to_string(block.queueMs) + "_ms_queues",
                     std::to_string(erle.db));
      ExpectSentIsCaptured(block, mode);
    }
  }

  // Every healthy run cancels at least this much; beyond it the figure depends on the run (35 to
  // 81 dB seen for the same block in two runs), so the 10 ms blocks' figure counts up to it.
  static constexpr double kComparedUpToDb = 35.0;
  static constexpr size_t kFromSeconds = 4;  // the canceller has had its first seconds to converge
  static constexpr size_t kSeconds = 10;

  ScopedCountingDebugLog log_;
  metrics::Registry registry_;
  const media::AudioSystemUse audioSystem_;
  test_support::TempFolder folder_;
  std::filesystem::path speechFile_;
};

TEST_F(EchoThroughTheClient, TheSynchronousProcessorCancelsWithEveryBlock) {
  ExpectEveryBlockCancels(ProcessorMode::Sync);
}

TEST_F(EchoThroughTheClient, TheAsynchronousProcessorCancelsWithEveryBlock) {
  ExpectEveryBlockCancels(ProcessorMode::Async);
}

}  // namespace
}  // namespace Media
