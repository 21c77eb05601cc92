// The RTP audio client on simulated devices (emulation devices, simulated wave devices and a
// simulated ASIO driver) with its RTP stream on loopback: when devices open and in which order,
// resets with equal, invalid and narrower parameters, no error line from a re-init or a stop,
// the format choice with conversion and the custom-format lines, loop-back, the ASIO rate check,
// both directions moved to another ASIO driver in either order, a failed set-up tried again by
// its reference, the transport check, gains and audio logs measured, audio logs across a change
// of the stream's rate, the echo reference path with a stand-in processor, and status reports
// from device threads during reconfigurations.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "audiodevs/emulation/audio_playback_device_emulation.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/text/format.h"
#include "ingest/audio/client/rtp_audio_client.h"
#include "links/packet_pipe_manager.h"
#include "audiodevs/backends/asio/asio_driver_config.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"
#include "rtpgraph/support/udp_collector.h"
#include "support/counting_debug_log.h"
#include "support/audio_log_files.h"
#include "support/stalled_writes.h"
#include "support/temp_folder.h"
#include "support/wait_for.h"

namespace Media {
namespace {

using namespace std::chrono_literals;
using AudioProcessing::EngineType;
using AudioProcessing::ProcessorMode;
using media::AudioCodecType;
using media::AudioDeviceRef;
using media::AudioFormat;

AudioDeviceRef Ref(const wchar_t* name, AudioDeviceDirection direction, AudioDriverType type) {
  return AudioDeviceRef{name, direction, type};
}
AudioDeviceRef Sinus() { return Ref(L"Sinus", AudioDeviceDirection::Capture, AudioDriverType::Emulation); }
AudioDeviceRef Null() { return Ref(L"Null", AudioDeviceDirection::Playback, AudioDriverType::Emulation); }

// Waits (real time, at most 10 s) until `done` holds.
bool WaitUntil(const std::function<bool()>& done) { return test_support::WaitFor(done, 10s); }

// The status reports of both directions in the order they came, with their threads.
class StatusLog {
 public:
  struct Report {
    std::wstring direction;
    bool ok;
    std::wstring text;
    std::thread::id thread;
  };

  void Add(const wchar_t* direction, bool ok, const std::wstring& text) {
    std::lock_guard lock(_mutex);
    _reports.push_back({direction, ok, text, std::this_thread::get_id()});
  }
  std::vector<Report> Reports() const {
    std::lock_guard lock(_mutex);
    return _reports;
  }
  // The last text reported for the direction; empty when none.
  std::wstring Last(const wchar_t* direction) const {
    std::lock_guard lock(_mutex);
    for (auto it = _reports.rbegin(); it != _reports.rend(); ++it) {
      if (it->direction == direction) return it->text;
    }
    return {};
  }
  size_t FromOtherThreads(std::thread::id self) const {
    std::lock_guard lock(_mutex);
    return static_cast<size_t>(
        std::count_if(_reports.begin(), _reports.end(), [&](const Report& r) { return r.thread != self; }));
  }

 private:
  mutable std::mutex _mutex;
  std::vector<Report> _reports;
};

// The float samples of the WAVE files the audio logger wrote for `direction` under `folder`
// (32-bit float), file after file in the order they were begun: a run that crosses the turn of a
// minute is logged in two files.
std::vector<float> LoggedSamples(const std::filesystem::path& folder, const char* direction) {
  std::vector<float> samples;
  for (const std::filesystem::path& path : ingest_test::AudioLogFiles(folder, direction)) {
    if (path.extension() != ".wav") continue;
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || bytes[20] != 3 || bytes[34] != 32) continue;  // IEEE float, 32 bits
    const size_t first = samples.size();
    samples.resize(first + (bytes.size() - 44) / sizeof(float));
    std::memcpy(samples.data() + first, bytes.data() + 44, (samples.size() - first) * sizeof(float));
  }
  return samples;
}

// The largest magnitude of the second half: the first buffers may run before the gains are set.
float LatePeak(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (size_t i = samples.size() / 2; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

// A processor that records what it is given and processes every call whole.
class RecordingProcessor final : public AudioProcessing::IAudioProcessor {
 public:
  explicit RecordingProcessor(std::atomic<int>& calls) : _calls(calls) {}
  ErrInfo Configure(const AudioProcessing::AudioProcessorSettings&) override { return ERR_INFO("test"); }
  void Stop() override {}
  void ProcessFrame() override {}
  uint64_t Process(const media::AudioBuffer& capture, const media::AudioBuffer& render, media::AudioBuffer&,
                   uint64_t frames) override {
    if (capture.GetNumFrames() == render.GetNumFrames()) ++_calls;
    return frames;
  }
  IntervalStatistic* GetStatistic() override { return nullptr; }

 private:
  std::atomic<int>& _calls;
};

class RtpAudioClientTest : public ::testing::Test {
 protected:
  ~RtpAudioClientTest() override { Close(); }

  // Makes the client; `factory` makes its audio processors.
  void Make(RtpAudioClient::AudioProcessorFactory factory = {}) {
    client_ = std::make_unique<RtpAudioClient>(registry_, std::move(factory));
    client_->SetCaptureStatusCallback([this](bool ok, const std::wstring& text) { statuses_.Add(L"Capture", ok, text); });
    client_->SetPlaybackStatusCallback(
        [this](bool ok, const std::wstring& text) { statuses_.Add(L"Playback", ok, text); });
  }
  // As the controller tears down: stop, deinitialise, destroy.
  void Close() {
    if (!client_) return;
    client_->StopAudioInternal(true);
    client_->Deinit(false);
    client_.reset();
  }
  // Simulated wave devices for the Platform driver type, for the rest of the test.
  void InstallWave(std::vector<wave::SimulatedWaveDeviceConfig> devices) {
    wave_ = std::make_unique<wave::SimulatedWaveBackend>(std::move(devices));
    waveScope_ = std::make_unique<wave::ScopedWaveBackend>(*wave_);
  }
  Quorvel::Core::ClientRtpParams Params(uint32_t channels = 2) const {
    Quorvel::Core::ClientRtpParams params;
    params.Id = L"ingest-test";
    params.RtpFormat = AudioFormat(AudioCodecType::PCM32Float, 48000, channels);
    params.RtpAudioDataLength = 10;
    params.RecvTransport.Address1 = Network::SockAddr(L"127.0.0.1", recvPort_);
    params.SendTransport.Address1 = server_.Address();
    // The server's usual receive buffering: a target of 15 ms in 30 ms.
    for (Network::RtpTransportParams* transport : {static_cast<Network::RtpTransportParams*>(&params),
                                                   &params.RecvTransport, &params.SendTransport}) {
      transport->RecvDelay = 15;
      transport->RecvDelayMax = 30;
    }
    return params;
  }
  void StartStreams(int32_t captureMs = 100, int32_t playbackMs = 100) {
    client_->StartStreams(captureMs, playbackMs, EngineType::None, std::nullopt, ProcessorMode::Async);
  }
  void UseEmulationDevices() {
    client_->SetCaptureDevice(Sinus()).MarkHandled();
    client_->SetPlaybackDevice(Null()).MarkHandled();
  }
  size_t Lines(const wchar_t* text) { return log_.Log().CountContaining(text); }
  bool WaitForLines(const wchar_t* text, size_t count) {
    return WaitUntil([&] { return Lines(text) >= count; });
  }

  ScopedCountingDebugLog log_;
  const media::AudioSystemUse audioSystem_;
  metrics::Registry registry_;
  rtp_graph_test::UdpCollector server_;
  const uint16_t recvPort_ = rtp_graph_test::UdpCollector().Port();
  StatusLog statuses_;
  std::unique_ptr<wave::SimulatedWaveBackend> wave_;
  std::unique_ptr<wave::ScopedWaveBackend> waveScope_;
  std::unique_ptr<RtpAudioClient> client_;
};

constexpr const wchar_t* kCaptureRun = L"RtpAudioClient Capture Stream RUN";
constexpr const wchar_t* kPlaybackRun = L"RtpAudioClient Playback Stream RUN";

TEST_F(RtpAudioClientTest, NothingOpensBeforeTheFirstResetWhichOpensPlaybackThenCapture) {
  Make();
  EXPECT_EQ(client_->SetCaptureDevice(Sinus()).MarkHandled().GetErrorText(),
            L"SetCaptureDevice error: audio format is not specified yet");
  EXPECT_EQ(client_->SetPlaybackDevice(Null()).MarkHandled().GetErrorText(),
            L"SetPlaybackDevice error: audio format is not specified yet");
  StartStreams();
  EXPECT_EQ(client_->GetCaptureDevice(), nullptr);
  EXPECT_EQ(client_->GetPlaybackDevice(), nullptr);
  EXPECT_TRUE(statuses_.Reports().empty());

  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  ASSERT_NE(client_->GetCaptureDevice(), nullptr);
  ASSERT_NE(client_->GetPlaybackDevice(), nullptr);
  EXPECT_TRUE(client_->GetCaptureDevice()->IsRunning());
  EXPECT_TRUE(client_->GetPlaybackDevice()->IsRunning());
  const std::vector<StatusLog::Report> reports = statuses_.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].direction, L"Playback");
  EXPECT_EQ(reports[1].direction, L"Capture");
  EXPECT_TRUE(reports[0].ok && reports[1].ok);

  // The current reference again re-opens nothing.
  media::IAudioCaptureDevice* capture = client_->GetCaptureDevice();
  EXPECT_TRUE(client_->SetCaptureDevice(Sinus()).IsOk());
  EXPECT_EQ(client_->GetCaptureDevice(), capture);

  // The sine reaches the server, and each direction writes one RUN line for its start.
  EXPECT_FALSE(server_.Take(500ms, 5).empty());
  ASSERT_TRUE(WaitForLines(kCaptureRun, 1) && WaitForLines(kPlaybackRun, 1));
  server_.Take(50ms, 10);
  EXPECT_EQ(Lines(kCaptureRun), 1u);
  EXPECT_EQ(Lines(kPlaybackRun), 1u);
}

TEST_F(RtpAudioClientTest, ResetsRestartEqualParametersRefuseInvalidOnesAndResizeTheGains) {
  Make();
  UseEmulationDevices();
  StartStreams();
  ASSERT_TRUE(client_->ResetRtp(Params(2)).IsOk());
  ASSERT_TRUE(WaitForLines(kCaptureRun, 1) && WaitForLines(kPlaybackRun, 1));
  media::IAudioCaptureDevice* capture = client_->GetCaptureDevice();
  media::IAudioPlaybackDevice* playback = client_->GetPlaybackDevice();
  const std::vector<float> gains{-6.0f, 0.0f};
  client_->SetPlaybackGains(gains, false);

  // Equal parameters: the same devices run again and the stream was set up afresh.
  log_.Log().Clear();
  ASSERT_TRUE(client_->ResetRtp(Params(2)).IsOk());
  EXPECT_EQ(client_->GetCaptureDevice(), capture);
  EXPECT_EQ(client_->GetPlaybackDevice(), playback);
  EXPECT_TRUE(capture->IsRunning() && playback->IsRunning());
  EXPECT_TRUE(client_->GetRtpIo().IsStarted());
  EXPECT_EQ(Lines(L"RtpAudioClient Capture Stream STOP"), 1u);
  ASSERT_TRUE(WaitForLines(kCaptureRun, 1) && WaitForLines(kPlaybackRun, 1));

  // An invalid format: its text, the devices stopped, the old parameters kept.
  Quorvel::Core::ClientRtpParams invalid = Params(2);
  invalid.RtpFormat = AudioFormat();
  EXPECT_EQ(client_->ResetRtp(invalid).MarkHandled().GetErrorText(),
            L"Can't reset RTP: got incomplete ClientRtpParams from server");
  EXPECT_FALSE(capture->IsRunning() || playback->IsRunning());
  ASSERT_NE(client_->GetRtpParams(), nullptr);
  EXPECT_TRUE(*client_->GetRtpParams() == Params(2));

  // One channel now: one gain each, the remaining channel's value kept.
  ASSERT_TRUE(client_->ResetRtp(Params(1)).IsOk());
  EXPECT_EQ(client_->GetCaptureGains().size(), 1u);
  const std::vector<float> playbackGains = client_->GetPlaybackGains();
  ASSERT_EQ(playbackGains.size(), 1u);
  EXPECT_FLOAT_EQ(playbackGains[0], 0.5011872f);
  EXPECT_TRUE(client_->GetCaptureDevice()->IsRunning());
}

TEST_F(RtpAudioClientTest, AReInitAndAStopOnEmulationDevicesWriteNoSyncTargetLine) {
  // A new stream reopens both devices: each old one is stopped, deinitialised and destroyed, and
  // its clock with it. Nothing fails there, so no error line may come of it, nor of the stop.
  constexpr const wchar_t* kClockGone = L"Device.AudioManager.Sync: Object destroyed";
  constexpr const wchar_t* kNotFound = L"Sync target not found";
  Make();
  UseEmulationDevices();
  StartStreams();
  Quorvel::Core::ClientRtpParams params = Params();
  ASSERT_TRUE(client_->ResetRtp(params).IsOk());
  params.Id = L"another stream";
  ASSERT_TRUE(client_->ResetRtp(params).IsOk());
  EXPECT_EQ(Lines(kClockGone), 2u);  // both devices were reopened
  EXPECT_TRUE(client_->GetCaptureDevice()->IsRunning() && client_->GetPlaybackDevice()->IsRunning());
  EXPECT_EQ(Lines(kNotFound), 0u);

  Close();
  EXPECT_EQ(Lines(kClockGone), 4u);
  EXPECT_EQ(Lines(kNotFound), 0u);
}

TEST_F(RtpAudioClientTest, WithoutFormatOrQueueLengthADeviceIsNotOpened) {
  struct Case {
    const char* name;
    bool params;
    int32_t captureMs;
    int32_t playbackMs;
  };
  const Case cases[] = {
      {"no parameters yet", false, 100, 100},
      {"queue lengths 0", true, 0, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Make();
    StartStreams(test.captureMs, test.playbackMs);
    if (test.params) {
      ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
    }
    EXPECT_EQ(client_->SetCaptureDevice(Sinus()).MarkHandled().GetErrorText(),
              L"SetCaptureDevice error: audio format is not specified yet");
    EXPECT_EQ(client_->SetPlaybackDevice(Null()).MarkHandled().GetErrorText(),
              L"SetPlaybackDevice error: audio format is not specified yet");
    EXPECT_EQ(client_->GetCaptureDevice(), nullptr);
    EXPECT_EQ(client_->GetPlaybackDevice(), nullptr);
    Close();
  }
}

TEST_F(RtpAudioClientTest, LoopBackPlaysOnAnEmulationDeviceWithoutCaptureAndSendsBack) {
  Make();
  client_->SetLoopBack(true);
  StartStreams();  // the references stay the platform's default devices
  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  EXPECT_EQ(client_->GetCaptureDevice(), nullptr);
  ASSERT_NE(dynamic_cast<media::AudioPlaybackDeviceEmulation*>(client_->GetPlaybackDevice()), nullptr);
  EXPECT_TRUE(client_->GetPlaybackDevice()->IsRunning());
  EXPECT_FALSE(server_.Take(500ms, 5).empty());  // what the playback device reads goes back out
}

wave::SimulatedWaveDeviceConfig WaveDevice(wave::WaveDirection direction, std::vector<std::wstring> formats) {
  wave::SimulatedWaveDeviceConfig device;
  device.Name = direction == wave::WaveDirection::Input ? L"In" : L"Out";
  device.Direction = direction;
  device.Formats = std::move(formats);
  device.Default = true;
  device.Source.Kind = wave::WaveSourceKind::Sine;
  device.Source.LevelDb = -6.0;
  return device;
}

TEST_F(RtpAudioClientTest, APcm16OnlyDeviceIsOpenedInPcm16AndConvertedBothWays) {
  test_support::TempFolder folder;
  wave::SimulatedWaveDeviceConfig out = WaveDevice(wave::WaveDirection::Output, {L"PCM16"});
  out.RecordPath = (folder.Path() / "played.wav").wstring();
  InstallWave({WaveDevice(wave::WaveDirection::Input, {L"PCM16"}), out});
  Make();
  client_->SetAudioLogParams(true, false, folder.Path().wstring(), AudioCodecType::PCM32Float);
  StartStreams();
  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  EXPECT_EQ(client_->GetCaptureInitSettings()->Format.GetCodecType(), AudioCodecType::PCM16Fixed);
  EXPECT_EQ(client_->GetPlaybackInitSettings()->Format.GetCodecType(), AudioCodecType::PCM16Fixed);
  EXPECT_TRUE(client_->IsCaptureConversionNeeded());
  EXPECT_TRUE(client_->IsPlaybackConversionNeeded());
  EXPECT_EQ(server_.Take(500ms, 30).size(), 30u);
  // The log's writer puts whole 100 ms blocks on the disk, from another thread: three of them.
  const media::AudioFormat& captureFormat = client_->GetCaptureInitSettings()->Format;
  const size_t blockSamples = size_t{captureFormat.GetSampleFreq()} / 10 * captureFormat.GetNumChans();
  ASSERT_TRUE(WaitUntil([&] { return LoggedSamples(folder.Path(), "Capture").size() >= 3 * blockSamples; }));
  Close();

  // The -6 dB sine arrives as float at its level; nobody sends to the client, so it played zeros.
  const std::vector<float> captured = LoggedSamples(folder.Path(), "Capture");
  float peak = 0.0f;
  for (const float sample : captured) peak = std::max(peak, std::fabs(sample));
  EXPECT_NEAR(peak, 0.5011872f, 0.001f) << captured.size() << " samples logged";
  std::ifstream played(folder.Path() / "played.wav", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(played)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u + 960u);
  EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.end(), [](char byte) { return byte == 0; }));
}

TEST_F(RtpAudioClientTest, ACustomFormatIsTakenWhenTheDeviceRefusesBothStreamFormats) {
  InstallWave({WaveDevice(wave::WaveDirection::Input, {L"PCM24"}), WaveDevice(wave::WaveDirection::Output, {L"PCM24"})});
  Make();
  const AudioFormat custom(AudioCodecType::PCM24Fixed, 48000, 2);
  client_->SetCustomCaptureFormat(custom);
  client_->SetCustomPlaybackFormat(custom);
  StartStreams();
  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  const std::wstring codec(media::GetAudioCodecTypeName(AudioCodecType::PCM24Fixed));
  EXPECT_TRUE(log_.Log().HasLine(L"Opening Platform driver with custom capture format [" + codec + L" / 48 kHz / 2 chs]"));
  EXPECT_TRUE(log_.Log().HasLine(L"Opening Platform driver with custom format [" + codec + L"/48 kHz/2 chs]"));
  EXPECT_TRUE(client_->GetCaptureDevice()->IsRunning());
  EXPECT_TRUE(client_->IsCaptureConversionNeeded());
}

TEST_F(RtpAudioClientTest, AnAsioDriverAtAnotherRateFailsWithBothRates) {
  asio::SimulatedAsioDriverConfig driver;
  driver.Key = L"SimAsio";
  driver.SampleRate = 44100.0;
  driver.Rates = {44100.0};
  const asio::ScopedAsioDrivers drivers({driver});
  Make();
  client_->SetInputChannelRanges({{0, 1}});
  client_->SetCaptureDevice(Ref(L"SimAsio", AudioDeviceDirection::Capture, AudioDriverType::ASIO)).MarkHandled();
  client_->SetPlaybackDevice(Null()).MarkHandled();
  StartStreams();
  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  EXPECT_EQ(statuses_.Last(L"Capture"),
            L"ASIO driver doesn't support sample rate 48 kHz. You should either set server rate to 44 kHz or use "
            L"resampler at server side");
  EXPECT_FALSE(client_->GetCaptureDevice()->IsRunning());
  EXPECT_TRUE(client_->GetPlaybackDevice()->IsRunning());
  Close();
}

// Whether an RTP packet's payload holds anything but zero bytes.
bool CarriesSound(const rtp_graph_test::Datagram& packet) {
  const std::vector<uint8_t>& bytes = packet.bytes;
  size_t payload = 12 + 4 * size_t{bytes[0] & 0x0Fu};
  if (packet.Extension() && bytes.size() >= payload + 4) {
    payload += 4 + 4 * size_t{static_cast<uint32_t>(bytes[payload + 2] << 8 | bytes[payload + 3])};
  }
  return payload < bytes.size() && std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(payload), bytes.end(),
                                               [](uint8_t byte) { return byte != 0; });
}

// Two ASIO drivers that the captured sound tells apart: "SimAsioA" leaves its inputs silent
// (a sample type that capture does not read), "SimAsioB" fills them with its ramp.
std::vector<asio::SimulatedAsioDriverConfig> AsioDriversAAndB() {
  asio::SimulatedAsioDriverConfig a;
  a.Key = L"SimAsioA";
  a.Loopback = false;
  a.InputTypes = {asio::ASIOSTInt32MSB};
  asio::SimulatedAsioDriverConfig b;
  b.Key = L"SimAsioB";
  b.Loopback = false;
  return {a, b};
}

AudioDeviceRef AsioRef(const wchar_t* driver, AudioDeviceDirection direction) {
  return Ref(driver, direction, AudioDriverType::ASIO);
}

// One ASIO driver loads at a time: the direction moved first fails on B while the other still
// holds A, and is set up again in the call that moves the other off A.
TEST_F(RtpAudioClientTest, BothDirectionsFollowASwitchOfAsioDriverInEitherOrder) {
  struct Case {
    const char* name;
    bool captureFirst;
    const wchar_t* line;
  };
  const Case cases[] = {
      {"capture first", true,
       L"RtpAudioClient Capture set up again on ASIO driver SimAsioB now that Playback has left driver SimAsioA"},
      {"playback first", false,
       L"RtpAudioClient Playback set up again on ASIO driver SimAsioB now that Capture has left driver SimAsioA"},
  };
  const asio::ScopedAsioDrivers drivers(AsioDriversAAndB());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    server_.Take(20ms);  // what the case before sent
    Make();
    client_->SetInputChannelRanges({{0, 1}});
    client_->SetOutputChannelRanges({{0, 1}});
    client_->SetCaptureDevice(AsioRef(L"SimAsioA", AudioDeviceDirection::Capture)).MarkHandled();
    client_->SetPlaybackDevice(AsioRef(L"SimAsioA", AudioDeviceDirection::Playback)).MarkHandled();
    StartStreams();
    ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
    ASSERT_TRUE(client_->GetCaptureDevice()->IsRunning()) << statuses_.Last(L"Capture");
    ASSERT_TRUE(client_->GetPlaybackDevice()->IsRunning()) << statuses_.Last(L"Playback");
    const std::vector<rtp_graph_test::Datagram> onA = server_.Take(200ms, 10);
    ASSERT_FALSE(onA.empty());
    EXPECT_TRUE(std::none_of(onA.begin(), onA.end(), CarriesSound));

    log_.Log().Clear();
    const AudioDeviceRef captureB = AsioRef(L"SimAsioB", AudioDeviceDirection::Capture);
    const AudioDeviceRef playbackB = AsioRef(L"SimAsioB", AudioDeviceDirection::Playback);
    if (test.captureFirst) {
      EXPECT_EQ(client_->SetCaptureDevice(captureB).MarkHandled().GetErrorText(),
                L"Cannot init: asio driver is not Init");
      EXPECT_TRUE(client_->SetPlaybackDevice(playbackB).IsOk());
    } else {
      EXPECT_EQ(client_->SetPlaybackDevice(playbackB).MarkHandled().GetErrorText(),
                L"Cannot init: asio driver is not Init");
      EXPECT_TRUE(client_->SetCaptureDevice(captureB).IsOk());
    }

    // B's ramp reaches the server within 2 s, and B plays.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    bool fromB = false;
    while (!fromB && std::chrono::steady_clock::now() < deadline) {
      const std::vector<rtp_graph_test::Datagram> packets = server_.Take(20ms, 10);
      fromB = std::any_of(packets.begin(), packets.end(), CarriesSound);
    }
    EXPECT_TRUE(fromB);
    EXPECT_EQ(client_->GetPlaybackInitSettings()->Name, L"SimAsioB");
    media::IAudioPlaybackDevice* playback = client_->GetPlaybackDevice();
    EXPECT_TRUE(WaitUntil([&] { return playback->GetFramesProcessed() > 0; }));
    EXPECT_EQ(statuses_.Last(L"Capture"), L"");
    EXPECT_EQ(statuses_.Last(L"Playback"), L"");
    EXPECT_EQ(Lines(L"set up again on ASIO driver"), 1u);
    EXPECT_TRUE(log_.Log().HasLine(test.line));
    Close();
  }
}

// The current reference again tries a set-up that failed once more (here the driver failed to
// load once); while the device is open it re-opens nothing.
TEST_F(RtpAudioClientTest, TheCurrentReferenceAgainRetriesAFailedSetUp) {
  std::vector<asio::SimulatedAsioDriverConfig> configs = AsioDriversAAndB();
  configs[1].Failures = {{asio::AsioCall::Load, 1, 1, asio::ASE_NotPresent}};
  const asio::ScopedAsioDrivers drivers(configs);
  Make();
  client_->SetInputChannelRanges({{0, 1}});
  client_->SetCaptureDevice(AsioRef(L"SimAsioB", AudioDeviceDirection::Capture)).MarkHandled();
  client_->SetPlaybackDevice(Null()).MarkHandled();
  StartStreams();
  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  ASSERT_FALSE(client_->GetCaptureDevice()->IsRunning());
  EXPECT_EQ(statuses_.Last(L"Capture"), L"Cannot init: asio driver is not Init");

  EXPECT_TRUE(client_->SetCaptureDevice(AsioRef(L"SimAsioB", AudioDeviceDirection::Capture)).IsOk());
  media::IAudioCaptureDevice* capture = client_->GetCaptureDevice();
  EXPECT_TRUE(capture->IsRunning());
  EXPECT_EQ(statuses_.Last(L"Capture"), L"");
  EXPECT_TRUE(client_->SetCaptureDevice(AsioRef(L"SimAsioB", AudioDeviceDirection::Capture)).IsOk());
  EXPECT_EQ(client_->GetCaptureDevice(), capture);
  EXPECT_EQ(drivers.GetCallCount(L"SimAsioB", asio::AsioCall::Load), 2u);
  Close();
}

TEST_F(RtpAudioClientTest, RtpOverTheLinkNeedsAPipeManager) {
  for (const bool withPipes : {false, true}) {
    SCOPED_TRACE(withPipes ? "with a pipe manager" : "without one");
    Make();
    if (withPipes) client_->SetPacketPipeManager(std::make_shared<Network::PacketPipeManager>());
    log_.Log().Clear();
    Quorvel::Core::ClientRtpParams params = Params();
    params.UseTcp = true;
    params.SendTransport.PipeName = L"IngestTcpAudio.to_tcp.A";
    params.RecvTransport.PipeName = L"IngestTcpAudio.from_tcp.A";
    ASSERT_TRUE(client_->ResetRtp(params).IsOk());  // the stream's own failure is only logged
    EXPECT_EQ(client_->GetRtpIo().IsStarted(), withPipes);
    EXPECT_EQ(log_.Log().HasLineContaining(L"RTP sender transport params are not valid"), !withPipes);
    Close();
  }
}

TEST_F(RtpAudioClientTest, CaptureIsLoggedAfterItsGainsAndPlaybackBeforeItsGains) {
  test_support::TempFolder folder;
  Make();
  client_->SetAudioLogParams(true, true, folder.Path().wstring(), AudioCodecType::PCM32Float);
  UseEmulationDevices();
  StartStreams();
  // The client sends to itself: what it plays is what it captured, after the capture gains.
  Quorvel::Core::ClientRtpParams params = Params();
  params.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", recvPort_);
  std::atomic<bool> flowing{false};
  client_->SetRtpEventHandler([&](Network::RtpInputEvent event) {
    if (event == Network::RtpInputEvent::InputOk) flowing = true;
  });
  ASSERT_TRUE(client_->ResetRtp(params).IsOk());
  const std::vector<float> minusSix{-6.0f, -6.0f};
  const std::vector<float> minusTwenty{-20.0f, -20.0f};
  client_->SetCaptureGains(minusSix, false);
  client_->SetPlaybackGains(minusTwenty, false);
  ASSERT_TRUE(WaitUntil([&] { return flowing.load(); }));
  std::this_thread::sleep_for(600ms);  // real time: audio for the logs, most of it with the gains set
  Close();

  // The emulation device's sine has amplitude 1.0 (0 dB).
  const std::vector<float> captured = LoggedSamples(folder.Path(), "Capture");
  const std::vector<float> played = LoggedSamples(folder.Path(), "Playback");
  ASSERT_FALSE(captured.empty());
  ASSERT_FALSE(played.empty());
  EXPECT_NEAR(LatePeak(captured), 0.5011872f, 0.001f);
  EXPECT_NEAR(LatePeak(played), 0.5011872f, 0.001f);
}

// A disk that does not return (a dead network share) holds the audio's stop a few seconds at
// most: the stop gives up on the capture log's writer, which is stuck in a write, says which
// writer it left and what that had not written, and the client's worker leaves the thread in it
// at once. Once the disk returns, that thread finishes on its own.
TEST_F(RtpAudioClientTest, AStalledLogDiskHoldsTheStopAFewSecondsAtMost) {
  test_support::TempFolder folder;
  test_support::StalledWrites disk(fs::GetFS());
  fs::ScopedFSOverride installed(disk);
  Make();
  client_->SetAudioLogParams(true, false, folder.Path().wstring(), AudioCodecType::PCM32Float);
  UseEmulationDevices();
  StartStreams();
  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  ASSERT_TRUE(disk.WaitForHeldWrite());

  const auto start = std::chrono::steady_clock::now();
  Close();
  // Real time: the stop waits for the writer until its deadline, a few seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 12s);
  const std::wstring capture = (folder.Path() / "Capture").wstring();
  EXPECT_EQ(Lines((L"Audio log " + capture + L": the file writer has not returned; left with ").c_str()), 1u);
  const std::vector<CountingDebugLog::Line> lines = log_.Log().Lines();
  const auto left = std::find_if(lines.begin(), lines.end(), [](const CountingDebugLog::Line& line) {
    return line.text.find(L"the file writer has not returned") != std::wstring::npos;
  });
  if (left != lines.end()) {
    EXPECT_EQ(left->level, 0);
    EXPECT_NE(left->text.find(L" bytes) not written"), std::wstring::npos) << left->text;
  }
  EXPECT_EQ(Lines(L"Left running: a task has not returned in time"), 1u);

  disk.Release();
  EXPECT_TRUE(WaitForLines(L"BgWorker: RtpAudioClient.BgWorker.AsyncAudioProcessor: Thread 01: Ended", 1));
  EXPECT_TRUE(WaitForLines(L"BgWorker: RtpAudioClient.BgWorker.AsyncAudioProcessor: Thread 00: Ended", 1));
}

// A new set-up moves the stream from 48 to 16 kHz (as a "connect" to a server of another rate
// does) while both logs run: each log ends its 48 kHz file and writes on in a new file at
// 16 kHz (more files only where a minute begins on the way). Judged from outside: ffprobe reads
// each file's rate, ffmpeg decodes it, and the capture device's 1000 Hz tone, sent round to the
// client's own playback, is 1000 Hz in every file (a 16 kHz stream under a 48 kHz header would
// read 3000 Hz).
TEST_F(RtpAudioClientTest, ARateChangeMidRunStartsNewLogFilesAtTheNewRate) {
  constexpr double kToneHz = 1000;  // the "Sinus" emulation device's default tone
  constexpr uint32_t kRates[] = {48000, 16000};
  for (const AudioCodecType codec : {AudioCodecType::PCM32Float, AudioCodecType::MP3}) {
    SCOPED_TRACE(static_cast<int>(codec));
    test_support::TempFolder folder;
    Make();
    client_->SetAudioLogParams(true, true, folder.Path().wstring(), codec);
    UseEmulationDevices();
    StartStreams();
    for (size_t run = 0; run < std::size(kRates); ++run) {
      Quorvel::Core::ClientRtpParams params = Params();
      params.RtpFormat.SetSampleFreq(kRates[run]);
      params.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", recvPort_);
      const size_t runs = Lines(kPlaybackRun);
      ASSERT_TRUE(client_->ResetRtp(params).IsOk());
      ASSERT_TRUE(WaitForLines(kPlaybackRun, runs + 1));
      for (const char* direction : {"Capture", "Playback"}) {
        ASSERT_TRUE(ingest_test::WaitForLoggedTone(folder.Path(), direction, run, kToneHz, 20s)) << direction;
      }
    }
    Close();

    for (const char* direction : {"Capture", "Playback"}) {
      SCOPED_TRACE(direction);
      const std::vector<ingest_test::LoggedTone> runs =
          ingest_test::ReadLoggedTones(ingest_test::AudioLogFiles(folder.Path(), direction));
      ASSERT_EQ(runs.size(), std::size(kRates)) << ingest_test::Describe(runs);
      for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].rate, kRates[i]);
        EXPECT_EQ(runs[i].channels, 2u);
        EXPECT_NEAR(runs[i].frequency, kToneHz, kToneHz * 0.02) << runs[i].rate;
      }
    }
  }
}

TEST_F(RtpAudioClientTest, EchoCancellationFeedsTheProcessorWithTheFarEndBlocks) {
  std::atomic<int> processed{0};
  Make([&](const AudioProcessing::AudioProcessorSettings&) { return std::make_unique<RecordingProcessor>(processed); });
  UseEmulationDevices();
  AudioProcessing::AudioProcessorSettings settings;
  settings.echoCanceller = true;
  client_->StartStreams(100, 100, EngineType::WebRTC3, settings, ProcessorMode::Sync);
  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  ASSERT_NE(client_->GetAudioProcessor(), nullptr);
  // Room for the capture buffering of both channels: 100 ms at 48 kHz.
  EXPECT_GE(client_->GetEchoReference().GetCapacity(), 2u * 4800u);
  EXPECT_TRUE(WaitUntil([&] { return processed.load() >= 3; }));
  // The processor counts into `processed` on the capture thread until the client stops.
  Close();
}

TEST_F(RtpAudioClientTest, TheFarEndRingHoldsTheBlocksAnAsioDriverDeliversBeyondShortQueues) {
  // The driver chooses a 20 ms block and reports no buffer size; the queues are 10 ms each.
  asio::SimulatedAsioDriverConfig driver;
  driver.Key = L"SimAsio";
  driver.PreferredSize = 960;
  const asio::ScopedAsioDrivers drivers({driver});
  std::atomic<int> processed{0};
  Make([&](const AudioProcessing::AudioProcessorSettings&) { return std::make_unique<RecordingProcessor>(processed); });
  client_->SetInputChannelRanges({{0, 1}});
  client_->SetOutputChannelRanges({{0, 1}});
  client_->SetCaptureDevice(Ref(L"SimAsio", AudioDeviceDirection::Capture, AudioDriverType::ASIO)).MarkHandled();
  client_->SetPlaybackDevice(Ref(L"SimAsio", AudioDeviceDirection::Playback, AudioDriverType::ASIO)).MarkHandled();
  AudioProcessing::AudioProcessorSettings settings;
  settings.echoCanceller = true;
  client_->StartStreams(10, 10, EngineType::WebRTC3, settings, ProcessorMode::Sync);
  ASSERT_TRUE(client_->ResetRtp(Params()).IsOk());
  ASSERT_TRUE(client_->GetCaptureDevice()->IsRunning()) << statuses_.Last(L"Capture");
  // Both queues and two blocks, of both channels.
  EXPECT_GE(client_->GetEchoReference().GetCapacity(), 2u * (960u + 2u * 960u));
  EXPECT_TRUE(WaitUntil([&] { return processed.load() >= 3; }));
  Close();
}

TEST_F(RtpAudioClientTest, SettingsWithASwitchOnRunTheProcessorOnTheWorkerUntilTheClientStops) {
  log_.Log().SetLogStreamState(L"AudioProcessor", true);  // the engine counts its frames
  Make(AudioProcessing::CreateProcessor);
  UseEmulationDevices();
  AudioProcessing::AudioProcessorSettings settings;
  settings.noiseSuppression = true;
  settings.echoCanceller = false;
  settings.residualEchoDetector = false;
  client_->StartStreams(100, 100, EngineType::WebRTC3, settings, ProcessorMode::Async);
  // The client sends to itself, so that the far end it plays is its own capture.
  Quorvel::Core::ClientRtpParams params = Params();
  params.SendTransport.Address1 = Network::SockAddr(L"127.0.0.1", recvPort_);
  ASSERT_TRUE(client_->ResetRtp(params).IsOk());
  AudioProcessing::IAudioProcessor* processor = client_->GetAudioProcessor();
  ASSERT_NE(processor, nullptr);
  ASSERT_NE(processor->GetStatistic(), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return processor->GetStatistic()->TakeSnapshot(false).steps >= 10; }));
  Close();
  EXPECT_TRUE(log_.Log().HasLine(L"_audioprocessor has stopped"));
}

TEST_F(RtpAudioClientTest, DevicesReportStatusFromTheirThreadsDuringReconfigurations) {
  // Every 15th queued capture buffer fails: the device reports from its thread, on its next
  // delivery or at a start, while the brain side reopens the devices again and again.
  wave::SimulatedWaveDeviceConfig in = WaveDevice(wave::WaveDirection::Input, {});
  for (uint32_t nth = 15; nth < 3000; nth += 15) in.Failures.push_back({wave::WaveCall::AddBuffer, nth, 1, 7});
  InstallWave({in, WaveDevice(wave::WaveDirection::Output, {})});
  Make();
  StartStreams();
  const std::thread::id self = std::this_thread::get_id();
  const std::vector<float> gains{-3.0f, -1.0f};
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int resets = 0;
  while (statuses_.FromOtherThreads(self) < 3 && std::chrono::steady_clock::now() < deadline) {
    Quorvel::Core::ClientRtpParams params = Params();
    params.Id = resets % 2 == 0 ? L"a" : L"b";  // another stream: both devices reopen
    client_->ResetRtp(params).MarkHandled();
    client_->SetCaptureGains(gains, false);
    client_->SetPlaybackGains(gains, false);
    // Real time: the devices run a moment between two resets.
    std::this_thread::sleep_for(20ms);
    ++resets;
  }
  EXPECT_GE(statuses_.FromOtherThreads(self), 3u) << "after " << resets << " resets";
  Close();
}

}  // namespace
}  // namespace Media
