// A server that flaps: server A, played by a plain socket on loopback, flips its "server_mode"
// between A and B, or the rate of its "connect" between 48 and 16 kHz, 100 or 50 000 times a
// second, to the ingest brain with its real audio client on emulated devices and the program's
// debug log (its budget of 10 000 lines a minute). Each flip asks for a restart of the stream:
// the restarts come at most once a second, and once in four seconds as the flapping goes on, the
// state the server sent last is the one applied, and the log still takes a level-0 line and "IngestBrain: Stop" at the end. Each case
// runs apart, so that ctest can spread them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ingest/audio/client/rtp_audio_client.h"
#include "ingest/audio/ingest_audio_controller.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_state_info.h"
#include "link_framing.h"
#include "message_templates.h"
#include "storage/typed_value.h"
#include "support/connection_info_file.h"
#include "support/kept_debug_log.h"
#include "support/plain_server.h"
#include "support/temp_folder.h"
#include "support/test_brain_params.h"
#include "support/wait_for.h"
#include "support/restart_waiting.h"

// Named, so that a unity batch with the other flood tests keeps their helpers apart.
namespace server_flapping {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a restart per flip at 100 flips a second to spend the log's minute.
constexpr auto kFloodTime = 7s;
constexpr auto kBatchEvery = 10ms;
// Bytes the server holds back for a link that does not keep up; no batch is made beyond them.
constexpr size_t kMostHeldBack = 1u << 20;
// The connection info's "SelfRtpPort": the ingest sends its RTP to itself.
constexpr uint16_t kSelfRtpPort = 16777;
constexpr uint32_t kRates[] = {48000, 16000};
// The components that write the lines of a restart of the stream.
constexpr const wchar_t* kRestartStreams[] = {L"RtpAudioClient", L"Device.AudioManager.Sync",
                                              L"RtpStretchTransceiver.Receiver", L"RtpAudioSender"};

// One restart the audio controller asked of its client.
struct Restart {
  Clock::time_point time;
  bool reset = false;  // ResetRtp; false: StopAudio
  uint32_t rate = 0;   // the reset's RTP rate
};

// The real audio client, with the restarts the controller asks for noted.
class NotingClient final : public Media::IRtpAudioClient {
 public:
  explicit NotingClient(metrics::Registry& registry) : _client(registry) {}

  std::vector<Restart> Restarts() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _restarts;
  }

  ErrInfo ResetRtp(const Quorvel::Core::ClientRtpParams& params) override {
    Note({Clock::now(), true, params.RtpFormat.GetSampleFreq()});
    return _client.ResetRtp(params);
  }
  void StopAudio() override {
    Note({Clock::now(), false, 0});
    _client.StopAudio();
  }

  void SetAudioLogParams(bool logCapture, bool logPlayback, const std::wstring& folder,
                         media::AudioCodecType codec) override {
    _client.SetAudioLogParams(logCapture, logPlayback, folder, codec);
  }
  void SetLoopBack(bool loopBack) override { _client.SetLoopBack(loopBack); }
  void SetInputChannelRanges(const ChannelRanges& ranges) override { _client.SetInputChannelRanges(ranges); }
  void SetOutputChannelRanges(const ChannelRanges& ranges) override { _client.SetOutputChannelRanges(ranges); }
  void SetCustomCaptureFormat(const media::AudioFormat& format) override { _client.SetCustomCaptureFormat(format); }
  void SetCustomPlaybackFormat(const media::AudioFormat& format) override { _client.SetCustomPlaybackFormat(format); }
  ErrInfo SetCaptureDevice(const media::AudioDeviceRef& ref) override { return _client.SetCaptureDevice(ref); }
  ErrInfo SetPlaybackDevice(const media::AudioDeviceRef& ref) override { return _client.SetPlaybackDevice(ref); }
  void StartStreams(int32_t captureQueueMs, int32_t playbackQueueMs, Media::AudioProcessing::EngineType engineType,
                    const std::optional<Media::AudioProcessing::AudioProcessorSettings>& settings,
                    Media::AudioProcessing::ProcessorMode mode) override {
    _client.StartStreams(captureQueueMs, playbackQueueMs, engineType, settings, mode);
  }
  void StopAudioInternal(bool log) override { _client.StopAudioInternal(log); }
  void Deinit(bool log) override { _client.Deinit(log); }
  void SetCaptureGains(std::span<const float> values, bool linear) override { _client.SetCaptureGains(values, linear); }
  void SetPlaybackGains(std::span<const float> values, bool linear) override {
    _client.SetPlaybackGains(values, linear);
  }
  void SetCaptureStatusCallback(StatusCallback callback) override {
    _client.SetCaptureStatusCallback(std::move(callback));
  }
  void SetPlaybackStatusCallback(StatusCallback callback) override {
    _client.SetPlaybackStatusCallback(std::move(callback));
  }
  void SetRtpEventHandler(RtpEventHandler handler) override { _client.SetRtpEventHandler(std::move(handler)); }
  void SetPacketPipeManager(std::shared_ptr<Network::PacketPipeManager> pipes) override {
    _client.SetPacketPipeManager(std::move(pipes));
  }
  void DumpStatistics() override { _client.DumpStatistics(); }

 private:
  void Note(const Restart& restart) {
    std::lock_guard<std::mutex> lock(_mutex);
    _restarts.push_back(restart);
  }

  Media::RtpAudioClient _client;
  mutable std::mutex _mutex;
  std::vector<Restart> _restarts;
};

// The JSON text of a message without its "msg_id"; WithId puts one in front.
std::string Text(nlohmann::json message) {
  message.erase("msg_id");
  return message.dump();
}

// The frame of a message text with its own msg_id (the link lets one message per id through).
std::string WithId(const std::string& text, uint32_t msgId) {
  std::string frame = "{\"msg_id\":" + std::to_string(msgId) + "," + text.substr(1);
  frame.push_back('\0');
  return frame;
}

std::string ConnectText(uint32_t rate) {
  nlohmann::json message = fake_servers::MakeServerMessage("connect", fake_servers::ServerId::A, {});
  message.update({{"rtp-port", kSelfRtpPort}, {"sampling-rate", rate}});
  return Text(message);
}

std::string ServerModeText(int active) {
  return Text({{"msg", "server_mode"}, {"Mode", 2}, {"RedundancyRole", active}});
}

// What the flapping asks, and which restart shows that the flip with index 0 or 1 was applied.
struct Flapping {
  std::string texts[2];
  Restart applied[2];
};

class ServerFlappingTest : public ::testing::Test {
 protected:
  ~ServerFlappingTest() override {
    if (_brain != nullptr) {
      _brain->Stop();
      _brain->Deinit();
    }
  }

  // Starts the brain with its audio on the emulated devices ("Sinus" captures, "Null" plays) and
  // server A on the plain server; returns once A's link is up and A is the active server.
  void Start() {
    ingest_test::WriteConnectionInfoFile(_temp.Path(), {.portA = _server.Port()});
    std::ofstream(_temp.Path() / "storage" / "IngestUserPreferences-IngestUserPreferences.json")
        << R"({"key":"IngestUserPreferences","type":"IngestUserPreferences","value":{)"
        << R"("InputAudioDevice":{"Name":"Sinus","Type":"Capture","DriverType":"Emulation"},)"
        << R"("OutputAudioDevice":{"Name":"Null","Type":"Playback","DriverType":"Emulation"}}})";
    _brain = std::make_unique<QorIngest::IngestBrain>(
        ingest_test::TestBrainParams(_temp.Path()), &Redundancy::IJsonDoubleServerClient::Create,
        [this](metrics::Registry& registry) {
          auto client = std::make_unique<NotingClient>(registry);
          _client = client.get();
          return client;
        });
    ASSERT_TRUE(_brain->Init().IsOk());
    ASSERT_TRUE(_brain->Start().IsOk());
    ASSERT_TRUE(_server.Accept(30s)) << "the ingest did not connect";
    ASSERT_TRUE(test_support::WaitFor(
        [&] {
          const QorIngest::IngestStateInfo state = State();
          return state.ConnectionStateA0 == ConnectionState::Connected &&
                 state.ActiveServer == Redundancy::ServerId::A;
        },
        30s));
  }

  QorIngest::IngestStateInfo State() {
    std::shared_ptr<const QorIngest::IngestStateInfoValue> value;
    _brain->DoVoidFuncSync([&] {
      value = Storage::GetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(), L"IngestStateInfo");
    });
    return value != nullptr ? value->GetRecord() : QorIngest::IngestStateInfo{};
  }

  bool RestartWaits() { return ingest_test::RestartWaits(*_brain); }

  bool LastRestartIs(const Restart& expected) const {
    const std::vector<Restart> restarts = _client->Restarts();
    return !restarts.empty() && restarts.back().reset == expected.reset && restarts.back().rate == expected.rate;
  }

  void Send(const std::string& text) { ASSERT_GT(_server.Send(WithId(text, _msgId++)), 0u); }

  // Sends the flips in turn, `perSecond` of them a second for kFloodTime, then what the server
  // held back; gives the index of the last flip sent, the server's final state.
  int Flood(const Flapping& flapping, int perSecond) {
    const int perBatch = std::max(1, perSecond / 100);
    std::string heldBack;
    size_t flips = 0;
    int last = -1;
    const auto end = Clock::now() + kFloodTime;
    for (auto next = Clock::now(); Clock::now() < end; next += kBatchEvery) {
      if (heldBack.size() < kMostHeldBack) {
        for (int i = 0; i < perBatch; ++i, ++flips) {
          last = static_cast<int>(flips % 2);
          heldBack += WithId(flapping.texts[last], _msgId++);
        }
      }
      heldBack.erase(0, _server.SendSome(heldBack));
      std::this_thread::sleep_until(next + kBatchEvery);
    }
    const auto drainEnd = Clock::now() + 20s;
    while (!heldBack.empty() && Clock::now() < drainEnd) {
      if (_server.WaitWritable(100ms)) heldBack.erase(0, _server.SendSome(heldBack));
    }
    EXPECT_TRUE(heldBack.empty()) << "the ingest did not take the flood's last messages";
    std::printf("flapping: %zu flips sent in %lld s\n", flips, static_cast<long long>(kFloodTime / 1s));
    return last;
  }

  // The lines of the stream's restarts kept so far, and all lines kept so far.
  std::pair<size_t, size_t> KeptLines() const {
    const std::vector<std::wstring> lines = _kept.Containing(L"");
    size_t restartLines = 0;
    for (const std::wstring& line : lines) {
      for (const wchar_t* stream : kRestartStreams) {
        if (line.rfind(stream, 0) == 0) {
          ++restartLines;
          break;
        }
      }
    }
    return {restartLines, lines.size()};
  }

  // Floods, then checks the restarts, the state applied, and the lines the log still takes.
  void FlapAndCheck(const Flapping& flapping, int perSecond) {
    const auto [restartLinesBefore, linesBefore] = KeptLines();
    const size_t restartsBefore = _client->Restarts().size();
    const auto start = Clock::now();
    const int last = Flood(flapping, perSecond);
    ASSERT_GE(last, 0);
    const bool applied = test_support::WaitFor(
        [&] { return LastRestartIs(flapping.applied[last]) && !RestartWaits(); }, 20s);
    const auto settled = Clock::now();
    const double seconds = std::chrono::duration<double>(settled - start).count();

    // A level-0 line of another stream: the refusal of a server that names no server.
    Send(ServerModeText(7));
    const bool refusal = _kept.WaitForLine(L"server_mode: RedundancyRole 7 names no server: refused", 10s);
    _brain->Stop();
    const bool stop = _kept.WaitForLine(L"IngestBrain: Stop", 10s);
    std::vector<Restart> restarts = _client->Restarts();
    _brain->Deinit();  // the client goes with its controller
    _brain.reset();

    restarts.erase(restarts.begin(), restarts.begin() + static_cast<std::ptrdiff_t>(restartsBefore));
    // The restarts' spacing, as the client saw them (a few milliseconds of its own on each).
    auto closest = std::chrono::milliseconds::max();
    for (size_t i = 1; i < restarts.size(); ++i) {
      const auto gap = restarts[i].time - restarts[i - 1].time;
      closest = std::min(closest, std::chrono::duration_cast<std::chrono::milliseconds>(gap));
    }
    const auto [restartLinesAfter, linesAfter] = KeptLines();
    const double restartLines = static_cast<double>(restartLinesAfter - restartLinesBefore) / seconds;
    std::printf("flapping at %d a second: %.0f lines a second, %.0f of restarts; %.1f restarts a second (the closest "
                "two %lld ms apart), final state %s, level-0 line %s, \"IngestBrain: Stop\" %s\n",
                perSecond, static_cast<double>(linesAfter - linesBefore) / seconds, restartLines,
                restarts.size() / seconds, static_cast<long long>(closest.count()), applied ? "applied" : "NOT applied",
                refusal ? "written" : "LOST", stop ? "written" : "LOST");
    EXPECT_TRUE(applied);
    // A restart a second at first, then once in two and in four seconds, each with some fifteen
    // lines: a few lines a second (a restart a second would make fifteen).
    EXPECT_LT(restartLines, 10.0);
    EXPECT_GE(closest, 900ms);
    EXPECT_LE(restarts.size(), static_cast<size_t>(seconds) + 2);
    EXPECT_TRUE(refusal);
    EXPECT_TRUE(stop);
  }

  // The flips of "server_mode": B active (it has no RTP port, so the audio stops), A active
  // (the stream to A's port at 48 kHz, which a first "connect" set).
  void FlipServerMode(int perSecond) {
    Start();
    Send(ConnectText(kRates[0]));
    ASSERT_TRUE(test_support::WaitFor([&] { return LastRestartIs({{}, true, kRates[0]}); }, 10s));
    FlapAndCheck({{ServerModeText(1), ServerModeText(0)}, {{{}, false, 0}, {{}, true, kRates[0]}}}, perSecond);
  }

  // The flips of "connect": the stream at 48 kHz, then at 16 kHz.
  void FlipConnectRate(int perSecond) {
    Start();
    FlapAndCheck({{ConnectText(kRates[0]), ConnectText(kRates[1])}, {{{}, true, kRates[0]}, {{}, true, kRates[1]}}},
                 perSecond);
  }

  test_support::KeptDebugLog _kept{L"server-flapping"};
  test_support::TempFolder _temp{"server-flapping"};
  ingest_test::PlainServer _server;
  std::unique_ptr<QorIngest::IngestBrain> _brain;
  NotingClient* _client = nullptr;
  uint32_t _msgId = 1;
};

TEST_F(ServerFlappingTest, ServerModeFlippedAHundredTimesASecond) { FlipServerMode(100); }

TEST_F(ServerFlappingTest, ServerModeFlippedFiftyThousandTimesASecond) { FlipServerMode(50000); }

TEST_F(ServerFlappingTest, ConnectRateFlippedAHundredTimesASecond) { FlipConnectRate(100); }

TEST_F(ServerFlappingTest, ConnectRateFlippedFiftyThousandTimesASecond) { FlipConnectRate(50000); }

}  // namespace
}  // namespace server_flapping
