// The audio controller inside a running ingest brain on a temporary storage folder, with a
// recording RTP audio client: what it hands the client at start, how it follows the stored
// state record, how it spaces the restarts a flapping server asks for, the events the client's
// reports become, and the order of the stop. The manual clock moves a second before each
// stored state unless a test says otherwise, so that each re-apply is made at once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/timers/simple_timer_service.h"
#include "ingest/audio/audio_events.h"
#include "ingest/audio/ingest_audio_controller.h"
#include "ingest/audio/rtp_restart_pacer.h"
#include "ingest/brain/ingest_brain.h"
#include "ingest/records/ingest_config.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_debug_data.h"
#include "ingest/records/ingest_state_info.h"
#include "ingest/records/user_preferences.h"
#include "storage/typed_value.h"
#include "support/counting_debug_log.h"
#include "support/manual_clock_in_place.h"
#include "support/temp_folder.h"
#include "support/test_brain_params.h"
#include "support/wait_for.h"
#include "support/restart_waiting.h"

namespace {

using QorIngest::IngestBrain;
using QorIngest::IngestStateInfo;

// Keeps every call the controller makes, as a line of text, and the last values of interest.
class RecordingClient final : public Media::IRtpAudioClient {
 public:
  void SetAudioLogParams(bool logCapture, bool logPlayback, const std::wstring& folder,
                         media::AudioCodecType codec) override {
    Record(L"SetAudioLogParams " + std::to_wstring(logCapture) + std::to_wstring(logPlayback) + L" " + folder + L" " +
           std::to_wstring(static_cast<int>(codec)));
  }
  void SetLoopBack(bool loopBack) override { Record(L"SetLoopBack " + std::to_wstring(loopBack)); }
  void SetInputChannelRanges(const ChannelRanges& ranges) override { Record(L"SetInputChannelRanges " + Text(ranges)); }
  void SetOutputChannelRanges(const ChannelRanges& ranges) override { Record(L"SetOutputChannelRanges " + Text(ranges)); }
  void SetCustomCaptureFormat(const media::AudioFormat& format) override {
    Record(L"SetCustomCaptureFormat " + std::to_wstring(format.GetSampleFreq()));
  }
  void SetCustomPlaybackFormat(const media::AudioFormat& format) override {
    Record(L"SetCustomPlaybackFormat " + std::to_wstring(format.GetSampleFreq()));
  }
  ErrInfo SetCaptureDevice(const media::AudioDeviceRef& ref) override {
    Record(L"SetCaptureDevice " + ref.Name);
    return ERR_INFO("RecordingClient::SetCaptureDevice");
  }
  ErrInfo SetPlaybackDevice(const media::AudioDeviceRef& ref) override {
    Record(L"SetPlaybackDevice " + ref.Name);
    return ERR_INFO("RecordingClient::SetPlaybackDevice");
  }
  void StartStreams(int32_t captureMs, int32_t playbackMs, Media::AudioProcessing::EngineType engine,
                    const std::optional<Media::AudioProcessing::AudioProcessorSettings>& settings,
                    Media::AudioProcessing::ProcessorMode mode) override {
    Record(L"StartStreams " + std::to_wstring(captureMs) + L" " + std::to_wstring(playbackMs) + L" " +
           std::to_wstring(static_cast<int>(engine)) + L" " + (settings ? L"settings" : L"none") + L" " +
           std::to_wstring(static_cast<int>(mode)));
  }
  ErrInfo ResetRtp(const Quorvel::Core::ClientRtpParams& params) override {
    std::lock_guard lock(_mutex);
    _calls.push_back(L"ResetRtp " + params.SendTransport.Address1.ToString());
    lastParams = params;
    return ERR_INFO("RecordingClient::ResetRtp");
  }
  void StopAudio() override { Record(L"StopAudio"); }
  void StopAudioInternal(bool log) override { Record(L"StopAudioInternal " + std::to_wstring(log)); }
  void Deinit(bool log) override { Record(L"Deinit " + std::to_wstring(log)); }
  void SetCaptureGains(std::span<const float> values, bool linear) override {
    Record(L"SetCaptureGains " + Text(values) + (linear ? L" linear" : L" dB"));
  }
  void SetPlaybackGains(std::span<const float> values, bool linear) override {
    Record(L"SetPlaybackGains " + Text(values) + (linear ? L" linear" : L" dB"));
  }
  void SetCaptureStatusCallback(StatusCallback callback) override { captureStatus = std::move(callback); }
  void SetPlaybackStatusCallback(StatusCallback callback) override { playbackStatus = std::move(callback); }
  void SetRtpEventHandler(RtpEventHandler handler) override {
    Record(L"SetRtpEventHandler");
    rtpEvents = std::move(handler);
  }
  void SetPacketPipeManager(std::shared_ptr<Network::PacketPipeManager> manager) override {
    Record(std::wstring(L"SetPacketPipeManager ") + (manager != nullptr ? L"set" : L"none"));
    pipes = std::move(manager);
  }
  void DumpStatistics() override { Record(L"DumpStatistics"); }

  std::vector<std::wstring> TakeCalls() {
    std::lock_guard lock(_mutex);
    return std::exchange(_calls, {});
  }

  StatusCallback captureStatus, playbackStatus;
  RtpEventHandler rtpEvents;
  std::shared_ptr<Network::PacketPipeManager> pipes;
  Quorvel::Core::ClientRtpParams lastParams;

 private:
  void Record(std::wstring call) {
    std::lock_guard lock(_mutex);
    _calls.push_back(std::move(call));
  }
  static std::wstring Text(const ChannelRanges& ranges) {
    std::wstring text;
    for (const auto& [first, last] : ranges) text += std::to_wstring(first) + L"-" + std::to_wstring(last) + L";";
    return text;
  }
  static std::wstring Text(std::span<const float> values) {
    std::wstring text;
    for (float value : values) text += std::to_wstring(static_cast<int>(value)) + L";";
    return text;
  }

  std::mutex _mutex;
  std::vector<std::wstring> _calls;
};

class IngestAudioControllerTest : public test_support::ManualClockInPlace, public ::testing::Test {
 protected:
  IngestAudioControllerTest() { _log.Log().SetLoggingLevel(4); }

  ~IngestAudioControllerTest() override {
    if (_brain != nullptr) {
      if (_started) _brain->Stop();
      _brain->Deinit();
    }
  }

  // Writes a stored record before the brain starts.
  void WriteRecord(const std::string& type, const std::string& value) {
    std::filesystem::create_directories(_temp.Path() / "storage");
    std::ofstream(_temp.Path() / "storage" / (type + "-" + type + ".json"))
        << R"({"key":")" << type << R"(","type":")" << type << R"(","value":)" << value << "}";
  }

  // Starts the brain; Setup has run when this returns, and the server controller's first state
  // has reached the client.
  void Start() {
    _brain = std::make_unique<IngestBrain>(
        ingest_test::TestBrainParams(_temp.Path()),
        QorIngest::ServerLinksFactory{}, [this](metrics::Registry&) {
          auto client = std::make_unique<RecordingClient>();
          _client = client.get();
          return client;
        });
    ASSERT_TRUE(_brain->Init().IsOk());
    ASSERT_NE(_client, nullptr);
    ASSERT_TRUE(_brain->Start().IsOk());
    _started = true;
    Sync();
  }

  void Sync() { _brain->DoVoidFuncSync([] {}); }
  bool RestartWaits() { return ingest_test::RestartWaits(*_brain); }

  void StoreState(const IngestStateInfo& state, bool aSecondLater = true) {
    if (aSecondLater) clock.AdvanceMs(QorIngest::RtpRestartPacer::kLongestSpacing.count());
    _brain->DoVoidFuncSync([&] {
      Storage::SetTypedValue<QorIngest::IngestStateInfoValue>(
          *_brain->GetKeyStorage(), L"IngestStateInfo", std::make_shared<QorIngest::IngestStateInfoValue>(state), nullptr);
    });
  }

  // A state that sends to server A's RTP port 5004 in PCM16 stereo, with gains for two channels.
  static IngestStateInfo StreamingState() {
    IngestStateInfo state;
    state.RtpA.PeerRtpPort = 5004;
    state.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM16Fixed, 48000, 2);
    state.RtpAudioPacketLengthMs = 10;
    state.InputGains = {0.0f, -6.0f};
    state.OutputGains = {-3.0f, 0.0f};
    return state;
  }

  test_support::TempFolder _temp{"audio-controller"};
  ScopedCountingDebugLog _log;
  std::unique_ptr<IngestBrain> _brain;
  RecordingClient* _client = nullptr;
  bool _started = false;
};

TEST_F(IngestAudioControllerTest, SetupHandsTheClientItsSetUpFromTheStoredRecords) {
  WriteRecord("IngestConfig", R"({"Id":"ingest1","NumRtpChannels":2,"RecordQueueSizeMs":60,"PlaybackQueueSizeMs":80,
      "CustomCaptureFormat":{"CodecType":"PCM24Fixed","SampleFreq":44100,"NumChans":2},
      "InputChannelRangeArray":[{"Begin":1,"End":2},{"Begin":5,"End":6}],"OutputChannelRangeArray":[],
      "Version":{"BuildVersion":"v0"},"RtpSyncProtocolVersion":1})");
  WriteRecord("IngestDebugData", R"({"LoopBackAudio":true,"LogAudioInput":true,"LogAudioOutput":false,
      "AudioLogPath":"D:/logs","AudioLogCodec":"PCM16Fixed"})");
  WriteRecord("IngestUserPreferences", R"({"InputAudioDevice":{"Name":"Sinus","Type":"Capture","DriverType":"Emulation"},
      "OutputAudioDevice":{"Name":"Null","Type":"Playback","DriverType":"Emulation"}})");
  Start();
  const std::vector<std::wstring> calls = _client->TakeCalls();
  const std::vector<std::wstring> setup(calls.begin(), calls.begin() + std::min<size_t>(calls.size(), 10));
  EXPECT_EQ(setup, (std::vector<std::wstring>{
                       L"SetLoopBack 1",
                       L"SetAudioLogParams 10 D:/logs/ingest1 " +
                           std::to_wstring(static_cast<int>(media::AudioCodecType::PCM16Fixed)),
                       L"SetInputChannelRanges 0-1;4-5;",
                       L"SetOutputChannelRanges ",
                       L"SetCustomCaptureFormat 44100",  // the invalid playback format is not passed on
                       L"SetCaptureDevice Sinus",
                       L"SetPlaybackDevice Null",
                       L"StartStreams 60 80 0 none 0",
                       L"SetRtpEventHandler",
                       L"SetPacketPipeManager set",
                   }));
  EXPECT_EQ(_client->pipes, _brain->GetPacketPipeManager());
}

TEST_F(IngestAudioControllerTest, MissingRecordsAreCreatedAndStored) {
  Start();
  _brain->DoVoidFuncSync([&] {
    Storage::IKeyStorage& storage = *_brain->GetKeyStorage();
    EXPECT_NE(Storage::GetTypedValue<QorIngest::UserPreferencesValue>(storage, L"IngestUserPreferences"), nullptr);
    EXPECT_NE(Storage::GetTypedValue<QorIngest::IngestDebugDataValue>(storage, L"IngestDebugData"), nullptr);
  });
  _client->TakeCalls();
  StoreState(StreamingState());
  // The connection record the parameters came from is stored too, with its defaults.
  _brain->DoVoidFuncSync([&] {
    EXPECT_NE(Storage::GetTypedValue<QorIngest::IngestConnectionInfoValue>(*_brain->GetKeyStorage(),
                                                                          L"IngestConnectionInfo"),
              nullptr);
  });
  EXPECT_EQ(_client->lastParams.SendTransport.Address1.ToString(), L"127.0.0.1:5004");
}

TEST_F(IngestAudioControllerTest, FollowsTheStateRecord) {
  Start();
  _client->TakeCalls();
  IngestStateInfo state = StreamingState();

  struct Step {
    const char* name;
    void (*change)(IngestStateInfo&);
    std::vector<std::wstring> calls;
  };
  const std::vector<Step> steps = {
      // After the server controller's first state, which had no port and no gains.
      {"the first streaming state", [](IngestStateInfo&) {},
       {L"ResetRtp 127.0.0.1:5004", L"SetCaptureGains 0;-6; dB", L"SetPlaybackGains -3;0; dB"}},
      {"only an input gain", [](IngestStateInfo& s) { s.InputGains[0] = -12.0f; }, {L"SetCaptureGains -12;-6; dB"}},
      {"only an output gain", [](IngestStateInfo& s) { s.OutputGains[1] = -1.0f; }, {L"SetPlaybackGains -3;-1; dB"}},
      {"only the packet length", [](IngestStateInfo& s) { s.RtpAudioPacketLengthMs = 20; }, {}},
      {"the sync scheme", [](IngestStateInfo& s) { s.RtpIoSyncParams.Scheme = RtpIoSyncScheme::PtpOff; },
       {L"ResetRtp 127.0.0.1:5004"}},
      {"B active without a port, A with one",
       [](IngestStateInfo& s) {
         s.ActiveServer = Redundancy::ServerId::B;
         s.RtpB.PeerRtpPort.reset();
       },
       {L"StopAudio"}},
      {"B's port 0", [](IngestStateInfo& s) { s.RtpB.PeerRtpPort = 0; }, {L"StopAudio"}},
      {"B's port", [](IngestStateInfo& s) { s.RtpB.PeerRtpPort = 5006; }, {L"ResetRtp 127.0.0.3:5006"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(state);
    StoreState(state);
    EXPECT_EQ(_client->TakeCalls(), step.calls);
  }
  // The packet length changed alone earlier; it reached the client with the next re-apply.
  EXPECT_EQ(_client->lastParams.RtpAudioDataLength, 20u);
}

TEST_F(IngestAudioControllerTest, TheFirstStateReappliesAndPassesBothGains) {
  WriteRecord("IngestConfig", R"({"Id":"ingest1","NumRtpChannels":1,"Version":{"BuildVersion":"v0"}})");
  Start();
  // Remove the server controller's first state, so the next one is a first one again.
  _brain->DoVoidFuncSync([&] { _brain->GetKeyStorage()->SetValue(L"IngestStateInfo", nullptr, nullptr); });
  _client->TakeCalls();
  StoreState(StreamingState());
  EXPECT_EQ(_client->TakeCalls(), (std::vector<std::wstring>{L"ResetRtp 127.0.0.1:5004", L"SetCaptureGains 0;-6; dB",
                                                            L"SetPlaybackGains -3;0; dB"}));
  EXPECT_EQ(_client->lastParams.RtpFormat.GetNumChans(), 1u);
}

// A flapping server: a state stored within a second of the last re-apply waits until the second
// is up, and then only the newest is applied; a flapping that ends on the applied state restarts
// nothing.
TEST_F(IngestAudioControllerTest, RestartsAskedForWithinASecondWaitAndOnlyTheNewestIsApplied) {
  Start();
  const int64_t spacing = QorIngest::RtpRestartPacer::kSpacing.count();
  IngestStateInfo state = StreamingState();
  StoreState(state);
  _client->TakeCalls();

  for (uint32_t rate : {44100u, 32000u, 16000u}) {
    state.RtpFormat.SetSampleFreq(rate);
    StoreState(state, false);
  }
  EXPECT_TRUE(RestartWaits());
  clock.AdvanceMs(spacing - 1);
  Sync();
  EXPECT_TRUE(_client->TakeCalls().empty());
  clock.AdvanceMs(1);
  // The process's timer thread sleeps at least its minimum wait: when it looked at its list within
  // that of the second (woken late, or by another of the brain's timers), it calls the restart
  // that much after the second, and the clock must get there.
  clock.AdvanceMs(cmn::SimpleTimerService::kMinWaitMs);
  ASSERT_TRUE(test_support::WaitFor([&] { return !RestartWaits(); }, std::chrono::seconds(10)));
  EXPECT_EQ(_client->TakeCalls(), (std::vector<std::wstring>{L"ResetRtp 127.0.0.1:5004"}));
  EXPECT_EQ(_client->lastParams.RtpFormat.GetSampleFreq(), 16000u);

  IngestStateInfo away = state;
  away.ActiveServer = Redundancy::ServerId::B;  // no RTP port there: the audio would stop
  StoreState(away, false);
  EXPECT_TRUE(RestartWaits());
  StoreState(state, false);
  EXPECT_FALSE(RestartWaits());
  // The 16000 had to wait: the spacing is two seconds now.
  clock.AdvanceMs(spacing);
  StoreState(away, false);
  EXPECT_TRUE(RestartWaits());
  StoreState(state, false);
  clock.AdvanceMs(spacing);
  Sync();
  EXPECT_TRUE(_client->TakeCalls().empty());

  // The two seconds are up: the next state is applied at once.
  StoreState(away, false);
  EXPECT_EQ(_client->TakeCalls(), (std::vector<std::wstring>{L"StopAudio"}));
}

TEST_F(IngestAudioControllerTest, ClientReportsBecomeBrainEvents) {
  Start();
  std::mutex mutex;
  std::vector<std::wstring> events;
  auto keep = [&](std::wstring text) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(text));
  };
  _brain->Subscribe(23, [&](const Sync::Event& event) {
    const auto& data = static_cast<const Sync::CaptureStreamStatusEvent&>(event).data;
    keep(L"23 " + std::to_wstring(data.ok) + L" " + data.text);
  });
  _brain->Subscribe(24, [&](const Sync::Event& event) {
    const auto& data = static_cast<const Sync::PlaybackStreamStatusEvent&>(event).data;
    keep(L"24 " + std::to_wstring(data.ok) + L" " + data.text);
  });
  _brain->Subscribe(8, [&](const Sync::Event& event) {
    keep(L"8 " + std::to_wstring(static_cast<int>(static_cast<const Sync::RtpInputChangedEvent&>(event).data)));
  });
  Sync();
  // Reports come from device and stream threads.
  std::thread device([&] {
    _client->captureStatus(false, L"InitCapture error: capture buffer size not specified");
    _client->playbackStatus(true, L"");
    _client->rtpEvents(Network::RtpInputEvent::InputError);
  });
  device.join();
  Sync();
  std::lock_guard lock(mutex);
  EXPECT_EQ(events, (std::vector<std::wstring>{L"23 0 InitCapture error: capture buffer size not specified", L"24 1 ",
                                               L"8 1"}));
}

TEST_F(IngestAudioControllerTest, BrainStopDeinitialisesOnTheBrainThreadThenCleansUp) {
  Start();
  _client->TakeCalls();
  _log.Shared()->Clear();
  _brain->Stop();
  _started = false;
  EXPECT_EQ(_client->TakeCalls(), (std::vector<std::wstring>{L"StopAudioInternal 1", L"Deinit 0", L"StopAudioInternal 1"}));
  std::vector<std::wstring> lines;
  for (const auto& line : _log.Shared()->Lines()) {
    if (line.text.rfind(L"IngestAudioController: ", 0) == 0) lines.push_back(line.text);
  }
  EXPECT_EQ(lines, (std::vector<std::wstring>{L"IngestAudioController: Deinit", L"IngestAudioController: Cleanup"}));
  // After Cleanup a stored state no longer reaches the controller.
  Storage::SetTypedValue<QorIngest::IngestStateInfoValue>(*_brain->GetKeyStorage(), L"IngestStateInfo",
                                                          std::make_shared<QorIngest::IngestStateInfoValue>(StreamingState()),
                                                          nullptr);
  EXPECT_TRUE(_client->TakeCalls().empty());
}

}  // namespace
