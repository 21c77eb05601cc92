// The network audio unit devices against the fake unit of tools/fake_unit on loopback: the
// audio system lists the unit a (stand-in) search reports and makes its devices, which open the
// unit through its controller on the unit's own control port. Captured unit channels arrive
// sample-exact in the requested order, played samples reach the selected outputs, both
// directions share one stream, and the channel, rate and name checks fail where they should.
// The per-packet work of the devices is also driven from the test thread with packets of the
// test's own: it allocates nothing, and a packet of the wrong size reaches no device.
// Pure rules (channel masks, stream sizes, the local port) are tested on their own.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audiodevs/audio_system.h"
#include "audiodevs/units/audio_device_kestrune.h"
#include "audiodevs/units/unit_channel_mask.h"
#include "fake_unit.h"
#include "foundation/support/realtime_switch.h"
#include "support/allocation_counter.h"
#include "support/counting_debug_log.h"
#include "support/free_port.h"
#include "support/wait_for.h"
#include "unit_rtp.h"

namespace media {
namespace {

using namespace std::chrono_literals;
using test_support::WaitFor;

// A 24-bit sample s travels the RTP manager's float planes as s / 8388607.
constexpr double kRtpFullScale = 8388607.0;
constexpr uint32_t kPacket = 192;

TEST(UnitChannelMaskTest, RangesSelectDistinctChannelsOfTheUnit) {
  struct Case {
    uint32_t requested;
    uint32_t unitChannels;
    std::vector<ChannelRange> ranges;
    uint32_t mask;
  };
  const Case cases[] = {
      // An 8-input unit offers 16 channels.
      {2, 16, {}, 0b11},
      {2, 16, {{2, 3}}, 0b1100},
      {2, 16, {{0, 0}, {5, 5}}, 0b100001},
      {2, 16, {{5, 5}, {0, 0}}, 0b100001},
      {2, 16, {{0, 1}, {1, 1}}, 0b11},
      {2, 16, {{1, 1}, {1, 1}}, 0},
      {2, 16, {{0, 2}}, 0},
      {2, 16, {{3, 2}, {0, 1}}, 0b11},  // a reversed range names nothing
      {2, 16, {{15, 16}}, 0},           // past the unit
      {17, 16, {}, 0},
      {0, 16, {}, 0},
      {32, 32, {}, 0xFFFFFFFFu},
      {33, 34, {}, 0},
      {1, 64, {{32, 32}}, 0},  // no bit past 31
      {1, 64, {{0xFFFFFFFFu, 0xFFFFFFFFu}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested << " of " << c.unitChannels << ", " << c.ranges.size() << " ranges");
    EXPECT_EQ(BuildUnitChannelMask(c.requested, c.unitChannels, c.ranges), c.mask);
  }
}

TEST(UnitStreamSizesTest, PacketsFromTheRequestedFramesAndTheLocalPortRange) {
  struct Case {
    uint32_t period, buffer, periodPackets, bufferPackets;
  };
  for (const Case& c : {Case{0, 0, 2, 4}, Case{480, 1920, 3, 10}, Case{960, 960, 5, 7}, Case{100, 0, 2, 4},
                        Case{193, 5000, 2, 27}}) {
    Kestrune::DeviceAudioParams params;
    AudioDeviceKestrune::SizeStream(c.period, c.buffer, kPacket, params);
    EXPECT_EQ(params.PeriodFrames, c.periodPackets) << c.period << "/" << c.buffer;
    EXPECT_EQ(params.BufferFrames, c.bufferPackets) << c.period << "/" << c.buffer;
  }
  EXPECT_EQ(AudioDeviceKestrune::ChooseLocalPort(0), 30000);
  EXPECT_EQ(AudioDeviceKestrune::ChooseLocalPort(0xFFFF), 37998);
}

// A unit on a loopback address of this process's own (its control port is the fixed 5000),
// reported by the stand-in search as heard on 127.0.0.1.
class KestruneUnitDeviceTest : public ::testing::Test {
 protected:
  KestruneUnitDeviceTest() {
    const pid_t pid = getpid();
    address_ = "127.45." + std::to_string((pid >> 8) % 250 + 1) + "." + std::to_string(pid % 250 + 2);
  }
  ~KestruneUnitDeviceTest() override {
    capture_.reset();
    playback_.reset();
    AudioSystem::SetKestruneUnitFunctions(DefaultKestruneUnitFunctions());
    if (unit_) unit_->Stop();
  }

  // Where the devices' search for a free control port starts.
  uint16_t (*portSeed_)() = &GetPerfCounterSeed16;

  void StartUnit(uint32_t inputs, uint32_t outputs, const std::string& reportedId = "KM-T1") {
    fake_unit::FakeUnitOptions options;
    options.address = address_;
    options.controlPort = 5000;
    options.description.unitId = "KM-T1";
    options.description.inputs = inputs;
    options.description.outputs = outputs;
    options.description.audioProtocol = 2;
    unit_ = std::make_unique<fake_unit::FakeUnit>(options);
    unit_->Start();

    KestruneUnitDescription found;
    found.TypeCode = 0;
    found.UnitId = std::wstring(reportedId.begin(), reportedId.end());
    found.Inputs = inputs;
    found.Outputs = outputs;
    found.SampleRate = 48000;
    found.LocalAddress = Network::SockAddr(L"127.0.0.1", 15001);
    found.UnitAddress = Network::SockAddr(std::wstring(address_.begin(), address_.end()), 5000);
    KestruneUnitFunctions functions = DefaultKestruneUnitFunctions();
    functions.CreateDevice = [seed = portSeed_](const std::shared_ptr<const KestruneUnitDescription>&,
                                                const std::shared_ptr<Network::INetManager>& jsonLoop,
                                                const std::shared_ptr<Network::INetManager>& rtpLoop) {
      return std::make_shared<AudioDeviceKestrune>(jsonLoop, rtpLoop, seed);
    };
    functions.FindActiveDevices = [found](std::vector<KestruneUnitDescription>& units) {
      units = {found};
      return ERR_INFO("search");
    };
    AudioSystem::SetKestruneUnitFunctions(std::move(functions));
    capture_ = system_.CreateCaptureDevice(AudioDriverType::Kestrune);
    playback_ = system_.CreatePlaybackDevice(AudioDriverType::Kestrune);
  }

  static AudioDeviceInitSettingsKestrune Settings(const std::wstring& name, uint32_t channels,
                                                  std::vector<ChannelRange> ranges = {}, uint32_t rate = 48000) {
    AudioDeviceInitSettingsKestrune settings;
    settings.Name = name;
    settings.Format = AudioFormat(AudioCodecType::PCM32Float, rate, channels);
    settings.ChannelRanges = std::move(ranges);
    return settings;
  }

  // The routes the unit holds now: one per input, "off" or an address.
  std::vector<std::string> Routes() const { return unit_->State().routes; }
  bool Streaming() const {
    for (const std::string& route : Routes()) {
      if (!route.empty() && route != "off") return true;
    }
    return false;
  }

  ScopedCountingDebugLog log_;
  AudioSystemUse use_;
  AudioSystem& system_ = AudioSystem::Instance();
  std::string address_;
  std::unique_ptr<fake_unit::FakeUnit> unit_;
  std::unique_ptr<IAudioCaptureDevice> capture_;
  std::unique_ptr<IAudioPlaybackDevice> playback_;
};

// The captured packets of `channels` interleaved channels as 24-bit samples, as delivered, and
// how many had no silent channel.
class CaptureRecorder {
 public:
  explicit CaptureRecorder(size_t channels) : channels_(channels) {}
  void OnData(const uint8_t* data, size_t bytes) {
    std::vector<float> samples(bytes / sizeof(float));
    std::memcpy(samples.data(), data, samples.size() * sizeof(float));
    std::vector<int32_t> packet;
    for (const float s : samples) packet.push_back(static_cast<int32_t>(std::lround(s * kRtpFullScale)));
    std::vector<bool> sounding(channels_, false);
    for (size_t i = 0; i < packet.size(); ++i) sounding[i % channels_] = sounding[i % channels_] || packet[i] != 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::all_of(sounding.begin(), sounding.end(), [](bool b) { return b; })) ++whole_;
    packets_.push_back(std::move(packet));
  }
  size_t WholePackets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return whole_;
  }
  std::vector<std::vector<int32_t>> Taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }

 private:
  const size_t channels_;
  mutable std::mutex mutex_;
  std::vector<std::vector<int32_t>> packets_;
  size_t whole_ = 0;
};

TEST_F(KestruneUnitDeviceTest, TheSelectedUnitChannelsArriveSampleExactInUnitOrder) {
  StartUnit(8, 1);
  std::vector<AudioDeviceRef> listed;
  system_.GetCaptureDevices(listed, {AudioDriverType::Kestrune}, true);
  EXPECT_EQ(listed, (std::vector<AudioDeviceRef>{{L"KM-T1", AudioDeviceDirection::Capture, AudioDriverType::Kestrune}}));

  CaptureRecorder recorder(3);
  // The device delivers into `recorder` until it stops: stopped before `recorder` goes, also when
  // an assertion fails.
  const std::shared_ptr<void> deinit(nullptr, [this](void*) { capture_->Deinit(); });
  capture_->SetDataCallback([&recorder](const uint8_t* data, size_t bytes) { recorder.OnData(data, bytes); });
  ASSERT_TRUE(capture_->Init(Settings(L"KM-T1", 3, {{13, 13}, {12, 12}, {0, 0}})).IsOk());
  EXPECT_EQ(capture_->GetPeriodSize(), kPacket);
  EXPECT_EQ(capture_->GetSampleRate(), 48000u);
  ASSERT_TRUE(capture_->Start().IsOk());
  EXPECT_TRUE(capture_->IsRunning());
  // The windows fill first; on a busy machine a stream may also lag and leave its channels silent
  // for a while. Each whole packet is checked below.
  ASSERT_TRUE(WaitFor([&] { return recorder.WholePackets() >= 50; }, 30s));
  capture_->Stop();
  EXPECT_EQ(capture_->GetState(), AudioDeviceState::Initialized);
  EXPECT_GE(capture_->GetFramesProcessed(), 50u * kPacket);

  // Unit channel u carries a ramp 4096 steps ahead of channel u - 1, so each sample tells its
  // frame once its unit channel is known: requested channel k is unit channel 0, 12 and 13 in that
  // order, whatever the order of the ranges. Each unit input is a stream of its own, received in a
  // window of its own: input 0 (channel 0) may be a packet or two off input 6 (channels 12 and 13)
  // and silent while its window fills, the two channels of one input never.
  const uint32_t unitChannels[] = {0, 12, 13};
  const auto frameOf = [](int32_t sample, uint32_t u) {
    return static_cast<int64_t>((sample / 256 + 32768 + 65536 - 4096 * u % 65536) % 65536);
  };
  size_t exact = 0;
  for (const std::vector<int32_t>& packet : recorder.Taken()) {
    ASSERT_EQ(packet.size(), 3u * kPacket);
    bool whole = true;
    int64_t first[3] = {};
    for (uint32_t k = 0; k < 3; ++k) {
      bool silent = true;
      for (uint32_t f = 0; f < kPacket; ++f) silent = silent && packet[3 * f + k] == 0;
      if (silent) {
        whole = false;
        continue;
      }
      const uint32_t u = unitChannels[k];
      first[k] = frameOf(packet[k], u);
      for (uint32_t f = 0; f < kPacket; ++f) {
        ASSERT_EQ(packet[3 * f + k], fake_unit::SignalSample(u / 2, u % 2, static_cast<uint64_t>(first[k]) + f))
            << "frame " << f << " channel " << k;
      }
    }
    if (!whole) continue;
    EXPECT_EQ(first[1], first[2]);  // one stream
    const int64_t apart = (first[0] - first[1] + 65536) % 65536;
    EXPECT_TRUE(apart < 2048 || apart > 65536 - 2048) << apart;  // another channel would be 4096 off
    ++exact;
  }
  EXPECT_GE(exact, 50u);
  // The unit streamed its inputs until the last direction stopped.
  EXPECT_TRUE(WaitFor([&] { return !Streaming(); }, 2s));
  capture_->Deinit();
  EXPECT_EQ(capture_->GetState(), AudioDeviceState::Created);
  EXPECT_EQ(system_.GetUnitJsonLoop(), nullptr);
}

TEST_F(KestruneUnitDeviceTest, PlayedSamplesReachTheSelectedOutputAndAShortDeliveryDrains) {
  StartUnit(1, 2);
  std::mutex mutex;
  uint64_t played = 0;  // frames handed out
  size_t calls = 0;
  size_t shortAt = 0;  // the call that delivers half a packet; 0: none yet
  // The device asks the callback until it stops: stopped before the counts go, also when an
  // assertion fails.
  const std::shared_ptr<void> deinit(nullptr, [this](void*) { playback_->Deinit(); });
  playback_->SetDataCallback([&](uint8_t* data, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
    EXPECT_EQ(bytes, 2 * kPacket * sizeof(float));
    const uint32_t frames = shortAt == calls ? kPacket / 2 : kPacket;
    auto* samples = reinterpret_cast<float*>(data);
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t c = 0; c < 2; ++c) {
        samples[2 * f + c] = static_cast<float>(fake_unit::SignalSample(0, c, played + f) / kRtpFullScale);
      }
    }
    played += frames;
    return size_t{frames} * 2 * sizeof(float);
  });
  // Unit channels 2 and 3: the unit's output 1; output 0 gets silence.
  ASSERT_TRUE(playback_->Init(Settings(L"KM-T1", 2, {{2, 3}})).IsOk());
  ASSERT_TRUE(playback_->Start().IsOk());
  ASSERT_TRUE(WaitFor([&] { return unit_->RtpArrivals(1).size() >= 50; }, 10s));

  size_t exact = 0;
  for (const fake_unit::RtpArrival& arrival : unit_->RtpArrivals(1)) {
    const std::vector<int32_t> samples = fake_unit::DecodePcm24(arrival.payload.data(), arrival.payload.size());
    ASSERT_EQ(samples.size(), 2u * kPacket);
    if (samples[0] == 0 && samples[1] == 0 && samples[2] == 0) continue;
    // The send truncates: a sample may come out one step towards zero.
    const uint64_t first = static_cast<uint64_t>(std::lround(samples[0] / 256.0) + 32768) % 65536;
    for (uint32_t f = 0; f < kPacket; ++f) {
      for (uint32_t c = 0; c < 2; ++c) ASSERT_NEAR(samples[2 * f + c], fake_unit::SignalSample(0, c, first + f), 1);
    }
    ++exact;
  }
  EXPECT_GE(exact, 40u);
  for (const fake_unit::RtpArrival& arrival : unit_->RtpArrivals(0)) {
    const std::vector<int32_t> samples = fake_unit::DecodePcm24(arrival.payload.data(), arrival.payload.size());
    ASSERT_TRUE(std::all_of(samples.begin(), samples.end(), [](int32_t s) { return s == 0; }));
  }

  // Half a packet: the rest is silence, the device drains and is asked no more.
  size_t drainedAt = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    shortAt = calls + 1;
  }
  ASSERT_TRUE(WaitFor([&] { return playback_->GetState() == AudioDeviceState::Draining; }, 2s));
  EXPECT_FALSE(playback_->IsRunning());
  uint64_t playedBeforeDrain = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    drainedAt = calls;
    playedBeforeDrain = played;
    EXPECT_EQ(drainedAt, shortAt);
  }
  // Outside the test's lock, which the callback takes under the unit's.
  EXPECT_EQ(playback_->GetFramesProcessed(), playedBeforeDrain);
  const size_t arrivals = unit_->RtpArrivals(1).size();
  ASSERT_TRUE(WaitFor([&] { return unit_->RtpArrivals(1).size() >= arrivals + 20; }, 5s));  // streams on
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(calls, drainedAt);
  }
  playback_->Stop();
  EXPECT_EQ(playback_->GetState(), AudioDeviceState::Initialized);
  playback_->Deinit();
  EXPECT_EQ(system_.GetUnitJsonLoop(), nullptr);
}

TEST_F(KestruneUnitDeviceTest, BothDirectionsShareOneStreamWhicheverStartsFirst) {
  StartUnit(2, 2);
  size_t captured = 0;
  size_t played = 0;
  std::mutex mutex;
  // The devices count until they stop: stopped before the counts go, also when an assertion fails.
  const std::shared_ptr<void> deinit(nullptr, [this](void*) {
    capture_->Deinit();
    playback_->Deinit();
  });
  capture_->SetDataCallback([&](const uint8_t*, size_t) {
    std::lock_guard<std::mutex> lock(mutex);
    ++captured;
  });
  playback_->SetDataCallback([&](uint8_t*, size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    ++played;
    return bytes;
  });
  const auto counts = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::make_pair(captured, played);
  };
  ASSERT_TRUE(capture_->Init(Settings(L"KM-T1", 2)).IsOk());
  ASSERT_TRUE(playback_->Init(Settings(L"KM-T1", 4)).IsOk());
  for (const bool captureFirst : {true, false}) {
    SCOPED_TRACE(captureFirst ? "capture first" : "playback first");
    IAudioDevice& first = captureFirst ? static_cast<IAudioDevice&>(*capture_) : *playback_;
    IAudioDevice& second = captureFirst ? static_cast<IAudioDevice&>(*playback_) : *capture_;
    const auto routesBefore = [&] {
      return unit_->Count([](const fake_unit::UnitRecord& r) {
        return r.kind == fake_unit::UnitRecord::Kind::Received && !r.duplicate && r.Type() == "set_inputs";
      });
    };
    const size_t before = routesBefore();
    ASSERT_TRUE(first.Start().IsOk());
    ASSERT_TRUE(second.Start().IsOk());
    EXPECT_EQ(routesBefore(), before + 1);  // one stream
    ASSERT_TRUE(WaitFor([&] { return counts().first > 20 && counts().second > 20; }, 10s));

    first.Stop();
    const auto stopped = counts();
    ASSERT_TRUE(WaitFor(
        [&] { return (captureFirst ? counts().second : counts().first) > (captureFirst ? stopped.second : stopped.first) + 20; },
        5s));
    EXPECT_TRUE(Streaming());
    second.Stop();
    EXPECT_TRUE(WaitFor([&] { return !Streaming(); }, 2s));
    EXPECT_EQ(routesBefore(), before + 2);  // and the "off" of the last Stop
  }

  // The unit stays open until the last direction goes.
  capture_->Deinit();
  EXPECT_NE(system_.GetUnitJsonLoop(), nullptr);
  playback_->Deinit();
  EXPECT_EQ(system_.GetUnitJsonLoop(), nullptr);
}

TEST_F(KestruneUnitDeviceTest, RequestsTheUnitCannotServeFailWithTheirTexts) {
  StartUnit(8, 0, "KM-OTHER");
  EXPECT_EQ(capture_->Init(AudioDeviceInitSettings{}).GetErrorText(),
            L"Invalid init settings struct, must be AudioDeviceInitSettingsKestrune");
  EXPECT_EQ(capture_->Init(Settings(L"KM-NONE", 2)).GetErrorText(),
            L"Invalid Kestrune device Name: KM-NONE (cannot find device info)");
  EXPECT_EQ(playback_->Init(Settings(L"KM-OTHER", 2)).GetErrorText(), L"This Kestrune device cannot play");
  EXPECT_EQ(playback_->GetState(), AudioDeviceState::Created);
  EXPECT_EQ(capture_->Start().GetErrorText(), L"Kestrune capture device not initialized");

  // Init passes; the rate and the channels are checked at Start.
  struct Case {
    AudioDeviceInitSettingsKestrune settings;
    std::wstring text;
  };
  const Case cases[] = {
      {Settings(L"KM-OTHER", 2, {}, 44100), L"Kestrune device does not support requested sample frequency"},
      {Settings(L"KM-OTHER", 17), L"Number of channels mismatch for capture on Kestrune device"},
      {Settings(L"KM-OTHER", 2, {{1, 1}, {1, 1}}), L"Number of channels mismatch for capture on Kestrune device"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(capture_->Init(c.settings).IsOk());
    EXPECT_EQ(capture_->Start().GetErrorText(), c.text);
    EXPECT_EQ(capture_->GetState(), AudioDeviceState::Initialized);
    EXPECT_EQ(capture_->Init(c.settings).GetErrorText(), L"Kestrune device already initialized");
    // Stop without Start only logs; Deinit then closes the unit.
    capture_->Stop();
    EXPECT_TRUE(log_.Log().HasLine(L"Kestrune device not started"));
    capture_->Deinit();
    EXPECT_EQ(system_.GetUnitJsonLoop(), nullptr);
  }

}

TEST_F(KestruneUnitDeviceTest, ASecondDirectionNamedOtherThanTheOpenUnitFailsAndLeavesTheFirst) {
  // The unit says it is "KM-T1": a second direction by the searched name does not match the open
  // unit.
  StartUnit(8, 2, "KM-OTHER");
  capture_->SetDataCallback([](const uint8_t*, size_t) {});
  ASSERT_TRUE(capture_->Init(Settings(L"KM-OTHER", 2)).IsOk());
  EXPECT_EQ(playback_->Init(Settings(L"KM-OTHER", 2)).GetErrorText(),
            L"Init parameters playback/capture mismatch for Kestrune device");
  EXPECT_EQ(playback_->GetState(), AudioDeviceState::Created);
  ASSERT_TRUE(capture_->Start().IsOk());
  EXPECT_TRUE(capture_->IsRunning());
}

// A UDP socket bound where another program's could be.
class HeldPort {
 public:
  explicit HeldPort(uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~HeldPort() {
    if (fd_ >= 0) close(fd_);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  bool Bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST_F(KestruneUnitDeviceTest, AChosenControlPortInUseIsPassedOverAndANamedOneFails) {
  // Seed 0 starts the search at the first port of the range.
  portSeed_ = [] { return uint16_t{0}; };
  StartUnit(2, 2);
  ASSERT_EQ(AudioDeviceKestrune::ChooseLocalPort(0), 30000);
  // Held here, or by another program: taken either way.
  const HeldPort first(30000);
  const HeldPort second(30001);

  AudioDeviceInitSettingsKestrune named = Settings(L"KM-T1", 2);
  named.LocalPort = 30000;
  const ErrInfo refused = capture_->Init(named);
  EXPECT_FALSE(refused.IsOk());
  EXPECT_NE(refused.GetErrorText().find(L"bind() has failed"), std::wstring::npos) << refused.GetText();
  EXPECT_EQ(capture_->GetState(), AudioDeviceState::Created);

  const ErrInfo opened = capture_->Init(Settings(L"KM-T1", 2));
  ASSERT_TRUE(opened.IsOk()) << opened.GetText();
  capture_->SetDataCallback([](const uint8_t*, size_t) {});
  ASSERT_TRUE(capture_->Start().IsOk());
  ASSERT_TRUE(WaitFor([&] { return Streaming(); }, 10s));
  // The stream comes to four above the control port the device took (or further, past a port in
  // use), so that port lies past the held ones. (Whether 30002 itself is free now says nothing:
  // another test's device may have held it for a moment while this one chose.)
  const std::string route = Routes().front();
  const int streamPort = std::stoi(route.substr(route.rfind(':') + 1));
  EXPECT_GE(streamPort, 30002 + 4) << route;
}

// The first input's stream comes to four above the control port unless the settings name an RTP
// port. Another program's socket on it is passed over; on a named port it fails the start, and the
// unit is not asked to stream to a port the device cannot receive on.
TEST_F(KestruneUnitDeviceTest, AChosenReceivePortInUseIsPassedOverAndANamedOneFails) {
  StartUnit(2, 2);
  uint16_t control = 0;
  std::unique_ptr<HeldPort> held;
  for (int attempt = 0; attempt < 20 && held == nullptr; ++attempt) {
    control = test_support::FreeUdpPort();
    held = std::make_unique<HeldPort>(static_cast<uint16_t>(control + 4));
    if (!held->Bound()) held.reset();
  }
  ASSERT_NE(held, nullptr);
  const std::string heldRoute = "127.0.0.1:" + std::to_string(control + 4);

  AudioDeviceInitSettingsKestrune settings = Settings(L"KM-T1", 2);
  settings.LocalPort = control;
  capture_->SetDataCallback([](const uint8_t*, size_t) {});
  ASSERT_TRUE(capture_->Init(settings).IsOk());
  const ErrInfo started = capture_->Start();
  ASSERT_TRUE(started.IsOk()) << started.GetText();
  ASSERT_TRUE(WaitFor([&] { return Streaming(); }, 10s));
  EXPECT_NE(Routes().front(), heldRoute);
  capture_->Stop();
  capture_->Deinit();
  ASSERT_TRUE(WaitFor([&] { return !Streaming(); }, 2s));

  settings.RtpPort = static_cast<uint16_t>(control + 2);
  ASSERT_TRUE(capture_->Init(settings).IsOk());
  const ErrInfo refused = capture_->Start();
  EXPECT_FALSE(refused.IsOk());
  EXPECT_NE(refused.GetErrorText().find(L"bind() has failed"), std::wstring::npos) << refused.GetText();
  EXPECT_FALSE(capture_->IsRunning());
  EXPECT_FALSE(Streaming());
}

TEST_F(KestruneUnitDeviceTest, EitherDirectionStopsAndStartsWhileStreamingWithoutDeadlockOrUseAfterFree) {
  StartUnit(2, 2);
  capture_->SetDataCallback([](const uint8_t*, size_t) {});
  playback_->SetDataCallback([](uint8_t*, size_t bytes) { return bytes; });
  ASSERT_TRUE(capture_->Init(Settings(L"KM-T1", 4)).IsOk());
  ASSERT_TRUE(playback_->Init(Settings(L"KM-T1", 4)).IsOk());
  ASSERT_TRUE(playback_->Start().IsOk());
  // Each direction comes and goes on a stream the other runs, and stops and starts the stream
  // itself, while the unit's packets keep the tick busy. The tick sends the playback slots after
  // the unit lock: a playback direction stopped on a running stream frees none of them under it.
  for (int cycle = 0; cycle < 1000; ++cycle) {
    ASSERT_TRUE(capture_->Start().IsOk()) << cycle;
    playback_->Stop();
    ASSERT_TRUE(playback_->Start().IsOk()) << cycle;
    capture_->Stop();
    playback_->Stop();
    ASSERT_TRUE(playback_->Start().IsOk()) << cycle;
  }
  playback_->Stop();
  EXPECT_TRUE(WaitFor([&] { return !Streaming(); }, 2s));
}

// Both directions of a 4-input, 4-output unit started, and the packet callback the unit's stream
// calls, for packets the test thread hands the directions itself. The unit takes the routes but
// sends no audio, so the test thread is the only one to tick (the stream's tick reads the played
// planes after the callback, on its own thread). The directions' client callbacks count the
// packets that reach them and allocate nothing.
// The unit's own packets drive the tick on the RTP loop's thread, which also reads every datagram
// of the unit's streams: with both directions streaming, that thread allocates nothing once the
// windows have filled. A packet that allocates shows in every window counted. A window in which a
// line was logged is not judged: the line is the allocation (the receive statistics when a minute
// of the wall clock turns; on a loaded machine a late packet, or a lock held past 5 ms while the
// thread waited for a CPU). Every quiet window must be clean, and there must be one. The device's
// threads run at the program's real-time priority where the machine grants it: on a busy machine
// at normal priority a lock was held past 5 ms in every window.
TEST_F(KestruneUnitDeviceTest, StreamingAllocatesNothingOnTheRtpLoopAfterTheWarmUp) {
  test_support::RealtimeSwitch realtime(true);
  StartUnit(4, 4);
  std::atomic<int> tickThread{0};
  std::atomic<uint64_t> captured{0};
  std::atomic<uint64_t> played{0};
  // The devices count until they stop: stopped before the counts go, also when an assertion fails.
  const std::shared_ptr<void> deinit(nullptr, [this](void*) {
    capture_->Deinit();
    playback_->Deinit();
  });
  capture_->SetDataCallback([&](const uint8_t*, size_t) {
    tickThread.store(static_cast<int>(gettid()));
    ++captured;
  });
  playback_->SetDataCallback([&](uint8_t* data, size_t bytes) {
    std::memset(data, 0, bytes);
    ++played;
    return bytes;
  });
  AudioDeviceInitSettingsKestrune settings = Settings(L"KM-T1", 8);
  // 50 ms of start position in 100 ms: late packets on a loaded machine still land in the window.
  settings.PeriodSizeSamples = 2400;
  settings.BufferSizeSamples = 4800;
  ASSERT_TRUE(capture_->Init(settings).IsOk());
  ASSERT_TRUE(playback_->Init(settings).IsOk());
  ASSERT_TRUE(capture_->Start().IsOk());
  ASSERT_TRUE(playback_->Start().IsOk());
  // Real time: the unit sends a packet every 4 ms, and a second of them is the warm-up.
  ASSERT_TRUE(WaitFor([&] { return captured >= 250; }, 10s));

  int quiet = 0;
  for (int attempt = 0; attempt < 10 && quiet < 3; ++attempt) {
    const size_t lines = log_.Log().Count();
    test_support::AllocationWindow window;
    const uint64_t start = captured;
    // Real time: half a second of the unit's packets.
    ASSERT_TRUE(WaitFor([&] { return captured >= start + 125; }, 10s));
    std::vector<test_support::ThreadAllocations> threads = window.Stop();
    if (log_.Log().Count() != lines) continue;
    ++quiet;
    std::erase_if(threads, [&](const test_support::ThreadAllocations& t) { return t.tid != tickThread.load(); });
    if (!threads.empty()) ADD_FAILURE() << test_support::DescribeAllocations(threads, {threads.front().name});
  }
  EXPECT_GT(quiet, 0) << "every window had a line logged";
  EXPECT_GE(played.load(), 375u);
  capture_->Deinit();
  playback_->Deinit();
}

class KestruneUnitPacketTest : public KestruneUnitDeviceTest {
 protected:
  static constexpr uint32_t kUnitChannels = 8;

  // The devices go before the counters their callbacks use.
  ~KestruneUnitPacketTest() override {
    capture_.reset();
    playback_.reset();
  }

  void StartBoth(AudioCodecType codec, bool bufferCallbacks) {
    if (!unit_) {
      StartUnit(4, 4);
      fake_unit::UnitFaults faults;
      faults.silentInputs = true;
      unit_->SetFaults(faults);
    }
    if (bufferCallbacks) {
      capture_->SetBufferCallback([this](const AudioBufferPtr&) { ++captured_; });
      playback_->SetBufferCallback([this](const AudioBufferPtr&) { ++played_; });
    } else {
      capture_->SetDataCallback([this](const uint8_t* data, size_t bytes) {
        ++captured_;
        // The test's packets carry 0.25 in every channel.
        float first = 0;
        std::memcpy(&first, data, sizeof(first));
        if (bytes != kUnitChannels * kPacket * sizeof(float) || first != 0.25f) ++wrongCaptures_;
      });
      playback_->SetDataCallback([this](uint8_t*, size_t bytes) {
        ++played_;
        return bytes;
      });
    }
    AudioDeviceInitSettingsKestrune settings = Settings(L"KM-T1", kUnitChannels);
    settings.Format = AudioFormat(codec, 48000, kUnitChannels);
    const ErrInfo captureInit = capture_->Init(settings);
    ASSERT_TRUE(captureInit.IsOk()) << captureInit.GetText();
    const ErrInfo playbackInit = playback_->Init(settings);
    ASSERT_TRUE(playbackInit.IsOk()) << playbackInit.GetText();
    ASSERT_TRUE(capture_->Start().IsOk());
    ASSERT_TRUE(playback_->Start().IsOk());

    std::shared_ptr<IKestruneUnitDevice> shared;
    std::shared_ptr<const KestruneUnitDescription> info;
    system_.GetKestruneDevice(L"KM-T1", shared, info);
    auto* device = dynamic_cast<AudioDeviceKestrune*>(shared.get());
    ASSERT_NE(device, nullptr);
    {
      std::lock_guard<std::mutex> control(device->GetControlLock());
      onPacket_ = device->GetAudioCallback();
    }
    system_.ReleaseKestruneDevice(L"KM-T1");  // the directions hold the unit
    ASSERT_TRUE(onPacket_);
  }

  void StopBoth() {
    onPacket_ = nullptr;
    capture_->Deinit();
    playback_->Deinit();
    captured_ = 0;
    played_ = 0;
    wrongCaptures_ = 0;
  }

  // One packet of `frames` with `inputs` capture channels and `outputs` playback slots.
  struct Packet {
    Packet(uint32_t inputs, uint32_t outputs, uint32_t packetFrames) : frames(packetFrames) {
      planes.assign(inputs, std::vector<float>(packetFrames, 0.25f));
      for (std::vector<float>& plane : planes) captureChannels.push_back(plane.data());
      playbackSlots.assign(outputs, nullptr);
    }
    std::vector<std::vector<float>> planes;
    Kestrune::ChannelBuffers captureChannels;
    Kestrune::ChannelBuffers playbackSlots;
    uint32_t frames;
  };
  void Hand(Packet& packet) { onPacket_(packet.captureChannels, packet.playbackSlots, packet.frames); }

  Kestrune::DeviceAudioParams::AudioCallback onPacket_;
  std::atomic<uint64_t> captured_{0};
  std::atomic<uint64_t> played_{0};
  std::atomic<uint64_t> wrongCaptures_{0};
};

TEST_F(KestruneUnitPacketTest, APacketThroughBothDirectionsAllocatesNothingAfterTheWarmUp) {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  struct Case {
    AudioCodecType codec;
    bool bufferCallbacks;
  };
  // Float as the stream carries it, and 16-bit, which both directions convert.
  for (const Case& c : {Case{AudioCodecType::PCM32Float, false}, Case{AudioCodecType::PCM16Fixed, true}}) {
    SCOPED_TRACE(c.bufferCallbacks ? "16-bit, buffer callbacks" : "float, data callbacks");
    ASSERT_NO_FATAL_FAILURE(StartBoth(c.codec, c.bufferCallbacks));
    Packet packet(kUnitChannels, kUnitChannels, kPacket);
    for (int i = 0; i < 50; ++i) Hand(packet);

    test_support::AllocationWindow window;
    test_support::ThisThreadAllocations mine;
    for (int i = 0; i < 2000; ++i) Hand(packet);
    const uint64_t allocations = mine.Count();
    std::vector<test_support::ThreadAllocations> threads = window.Stop();
    // Other threads share the test thread's name; only the test thread's stacks matter.
    std::erase_if(threads, [](const test_support::ThreadAllocations& t) { return t.tid != gettid(); });
    EXPECT_EQ(allocations, 0u) << test_support::DescribeAllocations(threads, {name});

    // Every packet went through both directions, and the played planes are the unit's slots.
    EXPECT_EQ(captured_, 2050u);
    EXPECT_EQ(played_, 2050u);
    EXPECT_EQ(wrongCaptures_, 0u);
    EXPECT_TRUE(std::all_of(packet.playbackSlots.begin(), packet.playbackSlots.end(), [](float* p) { return p; }));
    StopBoth();
  }
}

TEST_F(KestruneUnitPacketTest, APacketOfTheWrongSizeReachesNoDirection) {
  ASSERT_NO_FATAL_FAILURE(StartBoth(AudioCodecType::PCM32Float, false));
  struct Case {
    uint32_t frames, inputs, outputs;
    bool capture, playback;  // whether each direction takes the packet
  };
  const Case cases[] = {
      {kPacket, kUnitChannels, kUnitChannels, true, true},
      {kPacket - 1, kUnitChannels, kUnitChannels, false, false},
      {kPacket + 1, kUnitChannels, kUnitChannels, false, false},
      {0, kUnitChannels, kUnitChannels, false, false},
      // A channel list of the wrong size keeps only its own direction out.
      {kPacket, kUnitChannels - 1, kUnitChannels, false, true},
      {kPacket, kUnitChannels, kUnitChannels + 1, true, false},
      {kPacket, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.inputs << " in, " << c.outputs << " out");
    const uint64_t capturedBefore = captured_;
    const uint64_t playedBefore = played_;
    Packet packet(c.inputs, c.outputs, c.frames);
    Hand(packet);
    EXPECT_EQ(captured_ - capturedBefore, c.capture ? 1u : 0u);
    EXPECT_EQ(played_ - playedBefore, c.playback ? 1u : 0u);
    // A slot list the playback direction did not fill keeps its nulls.
    const bool filled = std::any_of(packet.playbackSlots.begin(), packet.playbackSlots.end(), [](float* p) { return p; });
    EXPECT_EQ(filled, c.playback);
  }
  EXPECT_EQ(wrongCaptures_, 0u);
  EXPECT_TRUE(capture_->IsRunning());
  EXPECT_TRUE(playback_->IsRunning());
  StopBoth();
}

}  // namespace
}  // namespace media
