// The unit controller against the fake unit of tools/fake_unit: what Init asks for and logs, its
// failures and their time-outs, the audio of Start (the unit's signal in, the callback's
// samples out, payload types by audio protocol), Stop switching the inputs off, the answer to
// the unit's time requests, and what Start refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <ctime>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/time/clock.h"
#include "net/rtp/rtp_payload_types.h"
#include "support/controller_fixture.h"
#include "support/open_descriptors.h"
#include "support/raw_unit_peer.h"
#include "support/wait_for.h"

namespace units_test {
namespace {

using namespace std::chrono_literals;
using Kestrune::DeviceAudioParams;
using Kestrune::UnitState;
using Kestrune::UnitTypeCode;
using test_support::WaitFor;

// The RTP manager's float planes carry a 24-bit sample s as s / 8388607 (and send x as x * 8388607
// truncated toward zero).
constexpr double kRtpFullScale = 8388607.0;

class UnitControllerTest : public ControllerFixture {};

TEST_F(UnitControllerTest, InitAsksForTheDescriptionAndTheStateTheModelNeeds) {
  struct Case {
    UnitTypeCode model;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {UnitTypeCode::KM210, {"get_dev_info", "get_state", "get_bypass"}},
      {UnitTypeCode::KM480, {"get_dev_info", "get_state", "get_fm_freq", "get_fm_quality", "get_rds_data"}},
      {UnitTypeCode::KM4, {"get_dev_info"}},
  };
  for (const Case& c : cases) {
    const std::wstring_view model = Kestrune::kUnitTypeNames.NameOf(c.model);
    SCOPED_TRACE(std::string(model.begin(), model.end()));
    fake_unit::FakeUnitOptions options;
    options.description.unitId = "UNIT-7";
    options.description.inputs = 3;
    options.description.outputs = 2;
    options.description.hardware = 11;
    options.description.firmware = 12;
    options.description.software = 13;
    StartUnit(c.model, options);
    Create(c.model);
    ASSERT_TRUE(_device->Init(Settings()).IsOk());
    EXPECT_EQ(_device->GetState(), UnitState::Connected);
    EXPECT_EQ(UnitRequests(), c.requests);

    const Kestrune::DeviceInfo info = _device->GetDeviceInfo();
    EXPECT_EQ(info.TypeCode, static_cast<int32_t>(c.model));
    EXPECT_EQ(info.UnitId, L"UNIT-7");
    EXPECT_EQ((std::vector<uint32_t>{info.Hardware, info.Firmware, info.Software, info.Inputs, info.Outputs}),
              (std::vector<uint32_t>{11, 12, 13, 3, 2}));
    EXPECT_EQ(info.RtpPort, _unit->RtpPort());
    EXPECT_EQ(_device->GetSampleRate(), 48000u);
    const std::wstring unit = ToSockAddr(_unit->ControlEndpoint()).ToString();
    EXPECT_TRUE(_log.Log().HasLine(L"Device connected: " + unit + L" type=" + std::wstring(model) +
                                   L" id=UNIT-7; rec.chans=3 play.chans=2"));
    EXPECT_TRUE(_log.Log().HasLine(L"Unit UNIT-7 : \"dev_info\" from " + unit + L" type=" + std::wstring(model) +
                                   L" id=UNIT-7; rec.chans=3 play.chans=2"));

    const ErrInfo again = _device->Init(Settings());
    EXPECT_EQ(again.GetErrorText(), L"Can not init object, device already connected");
    _device->Close();
    EXPECT_EQ(_device->GetState(), UnitState::Disconnected);
    EXPECT_EQ(_device->GetUnitId(), L"");
    _device->Close();  // nothing more
    _device.reset();
    _unit.reset();
    _log.Log().Clear();
  }
}

TEST_F(UnitControllerTest, AModelNameNotInTheTableIsTakenAsAKm210) {
  fake_unit::FakeUnitOptions options;
  options.description.unitType = "KX9";
  StartUnit(options);
  Create(UnitTypeCode::KM210);
  ASSERT_TRUE(_device->Init(Settings()).IsOk());
  EXPECT_EQ(_device->GetDeviceInfo().TypeCode, 0);
  EXPECT_TRUE(_log.Log().HasLineContaining(L"type=KM210 id=FAKE-UNIT-0001"));
}

class UnitControllerClockTest : public ControllerFixture {
 protected:
  UnitControllerClockTest() : ControllerFixture(true) {}
};

TEST_F(UnitControllerClockTest, WithoutDevInfoInitTimesOutAfterTwoSecondsAndLeavesNothingOpen) {
  RawUnitPeer peer("127.0.1.2");
  Create(UnitTypeCode::KM210);
  Kestrune::DeviceSettings settings;
  settings.UnitAddress = L"127.0.1.2";
  settings.UnitPort = peer.Local().port;
  settings.LocalAddress = L"127.0.0.1";
  settings.LocalPort = FreeUdpPort("127.0.0.1");
  const size_t descriptors = test_support::OpenDescriptors();

  std::future<ErrInfo> init = InitLater(settings);
  const auto request = peer.ReceiveMessage();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->Type(), "get_dev_info");
  // The acknowledgement comes a millisecond after the request's wait for it has begun, so that
  // the answer's wait is told apart from it: a wait armed after the step would end with the
  // answer's deadline, and the answer's own wait would then begin only after the advances below.
  const uint64_t sent = _clock->PerfCounter();
  ASSERT_TRUE(_clock->WaitForDeadline(sent + 2000 * foundation::kTicksPerMillisecond, 5s));
  _clock->AdvanceMs(1);
  const uint64_t acked = _clock->PerfCounter();
  ASSERT_TRUE(peer.Ack(request->from, request->Id()));
  const uint64_t deadline = acked + 2000 * foundation::kTicksPerMillisecond;
  ASSERT_TRUE(_clock->WaitForDeadline(deadline, 5s));
  _clock->AdvanceTo(deadline - 1);
  EXPECT_EQ(init.wait_for(100ms), std::future_status::timeout);  // real time: no result before 2 s
  _clock->AdvanceTo(deadline);
  const ErrInfo result = init.get();
  EXPECT_EQ(result.GetErrorText(), L"Kestrune device Init() : Timeout on response to 'get_dev_info'");
  EXPECT_EQ(_device->GetState(), UnitState::Disconnected);
  EXPECT_EQ(_device->GetUnitId(), L"");
  // A count may include a descriptor another thread of the process held for a moment (CI once
  // counted two more before than after); one the controller left open would stay above it.
  EXPECT_TRUE(WaitFor([&] { return test_support::OpenDescriptors() <= descriptors; }, 5s))
      << test_support::OpenDescriptors() << " descriptors open, " << descriptors << " before";
}

// Each case on its own unit and controller at once: the time-outs take 2 s of real time.
TEST(UnitControllerFailureTest, InitFailuresLeaveTheControllerDisconnected) {
  struct Case {
    const char* name;
    UnitTypeCode model;
    std::function<void(fake_unit::FakeUnitOptions&)> setUp;
    std::wstring text;
    std::wstring logLine;
  };
  const Case cases[] = {
      {"another model's dev_info", UnitTypeCode::KM210, [](auto& o) { o.faults.unitType = "KM480"; },
       L"Kestrune device Init() : Timeout on response to 'get_dev_info'",
       L"Unexpected device type: 'KM480' instead of 'KM210'"},
      {"a state without a rate", UnitTypeCode::KM210, [](auto& o) { o.state.sampleRate = 0; },
       L"Kestrune device Init() : Timeout on response to 'get_state'", L""},
      {"no acknowledgement", UnitTypeCode::KM480, [](auto& o) { o.faults.neverAck = true; },
       L"Kestrune device : send 'get_dev_info' : Timeout on 'ack' response", L""},
  };
  ScopedCountingDebugLog log;
  std::vector<std::thread> runs;
  std::mutex reportMutex;
  std::vector<std::string> failures;
  for (const Case& c : cases) {
    runs.emplace_back([&c, &reportMutex, &failures] {
      const auto json = Network::INetManager::Create(L"Kestrune/JSON NetManager", true, 1, false);
      const auto rtp = Network::INetManager::Create(L"Kestrune/RTP NetManager", true, 1, false);
      fake_unit::FakeUnitOptions options;
      options.address = "127.0.1.2";
      options.controlPort = 0;
      const std::wstring_view model = Kestrune::kUnitTypeNames.NameOf(c.model);
      options.description.unitType.assign(model.begin(), model.end());
      c.setUp(options);
      fake_unit::FakeUnit unit(options);
      unit.Start();
      auto device = Kestrune::CreateDevice(static_cast<int32_t>(c.model), *json, *rtp);
      Kestrune::DeviceSettings settings;
      settings.UnitAddress = L"127.0.1.2";
      settings.UnitPort = unit.ControlEndpoint().port;
      settings.LocalAddress = L"127.0.0.1";
      settings.LocalPort = FreeUdpPort("127.0.0.1");
      const auto start = std::chrono::steady_clock::now();
      const ErrInfo result = device->Init(settings);
      const auto took = std::chrono::steady_clock::now() - start;
      std::string problem;
      if (result.GetErrorText() != c.text) problem += " text: " + std::string(result.GetErrorText().begin(), result.GetErrorText().end());
      if (took < 2s || took > 4s) problem += " took " + std::to_string(took / 1ms) + " ms";
      if (device->GetState() != UnitState::Disconnected || !device->GetUnitId().empty()) problem += " not disconnected";
      std::lock_guard<std::mutex> lock(reportMutex);
      if (!problem.empty()) failures.push_back(std::string(c.name) + ":" + problem);
    });
  }
  for (std::thread& run : runs) run.join();
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  for (const Case& c : cases) {
    if (!c.logLine.empty()) {
      EXPECT_TRUE(log.Log().HasLine(c.logLine)) << c.name;
    }
  }
}

// The signal the test plays on output `output`, channel `channel`: a ramp like the unit's, 1000
// apart per channel, so every sample tells its frame.
int32_t PlayedSample(uint32_t output, uint32_t channel, uint64_t frame) {
  return (static_cast<int32_t>((frame + 1000 * (2 * output + channel)) % 65536) - 32768) * 256;
}

// What the audio callback saw and did. Each input's pair of planes in each tick is classed as it
// comes: the unit's signal from one frame on (exact), silence (its packet did not come in time),
// or anything else (wrong).
class AudioRecorder {
 public:
  explicit AudioRecorder(uint32_t channels) : _channels(channels), _exact(channels / 2) {}

  void OnTick(Kestrune::ChannelBuffers& capture, Kestrune::ChannelBuffers& playback, uint32_t frames) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (frames != Kestrune::kUnitFrameSamples || capture.size() != _channels) {
      ++_badTicks;
    } else {
      for (uint32_t input = 0; 2 * input < _channels; ++input) Classify(capture, input);
    }
    for (size_t p = 0; p < playback.size(); ++p) {
      for (uint32_t f = 0; f < frames; ++f) {
        playback[p][f] =
            static_cast<float>(PlayedSample(static_cast<uint32_t>(p / 2), p % 2, _sent + f) / kRtpFullScale);
      }
    }
    _sent += frames;
  }
  size_t Exact(uint32_t input) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _exact[input];
  }
  size_t Wrong() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _wrong;
  }
  uint32_t BadTicks() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _badTicks;
  }

 private:
  static int32_t Sample(const float* plane, uint32_t frame) {
    return static_cast<int32_t>(std::lround(plane[frame] * kRtpFullScale));
  }

  void Classify(const Kestrune::ChannelBuffers& capture, uint32_t input) {
    const uint32_t n = Kestrune::kUnitFrameSamples;
    const float* planes[2] = {capture[2 * input], capture[2 * input + 1]};
    const auto silent = [n](const float* plane) {
      return std::all_of(plane, plane + n, [](float s) { return s == 0.0f; });
    };
    if (silent(planes[0]) && silent(planes[1])) return;
    // The frame of the tick's first sample (modulo the ramp's length), from channel 0.
    const uint64_t first = static_cast<uint64_t>(Sample(planes[0], 0) / 256 + 32768 + 65536 - 4096 * 2 * input) % 65536;
    bool same = true;
    for (uint32_t c = 0; c < 2 && same; ++c) {
      for (uint32_t f = 0; f < n && same; ++f) {
        same = Sample(planes[c], f) == fake_unit::SignalSample(input, c, first + f);
      }
    }
    ++(same ? _exact[input] : _wrong);
  }

  const uint32_t _channels;
  mutable std::mutex _mutex;
  std::vector<size_t> _exact;  // per input
  size_t _wrong = 0;
  uint64_t _sent = 0;
  uint32_t _badTicks = 0;
};

class UnitControllerAudioTest : public ControllerFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(UnitControllerAudioTest, TheUnitsSignalArrivesInTicksAndTheCallbacksSamplesReachItsOutputs) {
  const uint32_t audioProtocol = GetParam();
  const uint8_t payloadType = audioProtocol >= 2 ? Network::kPayloadTypePcm24Stereo48k
                                                 : Network::kPayloadTypePcm24Stereo48kProtocol0;
  fake_unit::FakeUnitOptions options;
  options.description.inputs = 2;
  options.description.outputs = 2;
  options.description.audioProtocol = audioProtocol;
  StartUnit(UnitTypeCode::KM210, options);
  Create(UnitTypeCode::KM210);
  ASSERT_TRUE(_device->Init(Settings()).IsOk());

  AudioRecorder recorder(4);
  // The ticks reach `recorder` until the controller stops: stopped before `recorder` goes, also
  // when an assertion fails.
  const std::shared_ptr<void> stop(nullptr, [this](void*) { _device->Stop(); });
  DeviceAudioParams params;
  params.RtpBasePort = FreeRtpBase("127.0.0.1", 2);
  ASSERT_NE(params.RtpBasePort, 0);
  params.Callback = [&recorder](auto& capture, auto& playback, uint32_t frames) {
    recorder.OnTick(capture, playback, frames);
  };
  const size_t before = _unit->RecordCount();
  ASSERT_TRUE(_device->Start(params).IsOk());
  EXPECT_EQ(_device->GetState(), UnitState::RtpActive);

  // The unit is told where each input streams, then asked where they go.
  const auto route = _unit->WaitForMessage("set_inputs", 2s, before);
  ASSERT_TRUE(route.has_value());
  const std::string base = "127.0.0.1:";
  EXPECT_EQ(route->message["inputs"], (nlohmann::json{base + std::to_string(params.RtpBasePort + 2),
                                                      base + std::to_string(params.RtpBasePort + 4)}));
  EXPECT_TRUE(_unit->WaitForMessage("get_inputs", 2s, before).has_value());

  // The first ticks are silence while the receive window fills, and on a loaded machine a tick
  // may find an input's packet late; each input's signal must still come whole in 40 ticks.
  for (uint32_t input = 0; input < 2; ++input) {
    ASSERT_TRUE(WaitFor([&] { return recorder.Exact(input) >= 40; }, 10s)) << input << ": " << recorder.Exact(input);
  }
  EXPECT_EQ(recorder.Wrong(), 0u);
  EXPECT_EQ(recorder.BadTicks(), 0u);

  // What the callback wrote, at the unit's RTP port + 2i, in the payload type of its protocol; the
  // send truncates, so a sample may come out one step towards zero.
  for (uint32_t output = 0; output < 2; ++output) {
    ASSERT_TRUE(WaitFor([&] { return _unit->RtpArrivals(output).size() >= 20; }, 5s)) << output;
    size_t checked = 0;
    for (const fake_unit::RtpArrival& arrival : _unit->RtpArrivals(output)) {
      EXPECT_EQ(arrival.header.payloadType, payloadType);
      const std::vector<int32_t> samples = fake_unit::DecodePcm24(arrival.payload.data(), arrival.payload.size());
      ASSERT_EQ(samples.size(), 2u * Kestrune::kUnitFrameSamples);
      for (uint32_t f = 0; f < Kestrune::kUnitFrameSamples; ++f) {
        for (uint32_t c = 0; c < 2; ++c) {
          ASSERT_NEAR(samples[2 * f + c], PlayedSample(output, c, uint64_t{arrival.header.timestamp} + f), 1)
              << "output " << output << " timestamp " << arrival.header.timestamp;
        }
      }
      ++checked;
    }
    EXPECT_GE(checked, 20u);
  }

  // Stop switches every input off and asks again.
  const size_t running = _unit->RecordCount();
  _device->Stop();
  EXPECT_EQ(_device->GetState(), UnitState::Connected);
  const auto off = _unit->WaitForMessage("set_inputs", 2s, running);
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->message["inputs"], (nlohmann::json{"off", "off"}));
  EXPECT_TRUE(_unit->WaitForMessage("get_inputs", 2s, running).has_value());
  EXPECT_FALSE(_unit->RtpTarget(0).has_value());
  EXPECT_FALSE(_unit->RtpTarget(1).has_value());
  const size_t stopped = _unit->RecordCount();
  _device->Stop();  // nothing more
  EXPECT_EQ(_unit->RecordCount(), stopped);
}

INSTANTIATE_TEST_SUITE_P(AudioProtocols, UnitControllerAudioTest, ::testing::Values(1u, 2u));

TEST_F(UnitControllerTest, StartRefusesWhatItCannotRun) {
  StartUnit(UnitTypeCode::KM210);
  Create(UnitTypeCode::KM210);
  DeviceAudioParams params;
  params.RtpBasePort = FreeRtpBase("127.0.0.1", 1);
  EXPECT_EQ(_device->Start(params).GetErrorText(), L"Cannot start: device not connected");
  ASSERT_TRUE(_device->Init(Settings()).IsOk());

  DeviceAudioParams high = params;
  high.RtpBasePort = 65534;  // input 0 would be heard at 65536
  EXPECT_EQ(_device->Start(high).GetErrorText(), L"Cannot start: RTP port out of range");

  // A "state" without a rate leaves the controller without one.
  nlohmann::json state{{"msg", "state"}};
  state["inputs"] = nlohmann::json::array({nlohmann::json{{"select", "aes"}}});
  ASSERT_NE(_unit->Send(state), 0u);
  ASSERT_TRUE(WaitFor([&] { return _device->GetSampleRate() == 0; }, 2s));
  EXPECT_EQ(_device->Start(params).GetErrorText(), L"Cannot start: invalid sample frequency");
  EXPECT_EQ(_device->GetState(), UnitState::Connected);
}

TEST_F(UnitControllerTest, TheUnitsTimeRequestIsAnsweredWithTheLocalTimeAndUtc) {
  StartUnit(UnitTypeCode::KM4);
  Create(UnitTypeCode::KM4);
  ASSERT_TRUE(_device->Init(Settings()).IsOk());
  const size_t before = _unit->RecordCount();
  ASSERT_NE(_unit->SendGetTime(), 0u);
  const auto answer = _unit->WaitForMessage("cur_time", 2s, before);
  ASSERT_TRUE(answer.has_value());

  // "YYYY/MM/DD HH:MM:SS.mmm" against this moment's calendar texts, local and UTC, each read as
  // a count of seconds of its own calendar (timegm: no time-zone set-up, which mktime would
  // redo behind a lock that the sanitizers do not see).
  const auto secondsOf = [](const std::string& text) -> double {
    std::tm fields{};
    int millis = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d.%d", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                    &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &millis) != 7) {
      return 0;
    }
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    return static_cast<double>(timegm(&fields)) + millis / 1000.0;
  };
  const auto now = std::chrono::system_clock::now();
  const std::time_t whole = std::chrono::system_clock::to_time_t(now);
  const double fraction = std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(whole)).count();
  std::tm local{};
  localtime_r(&whole, &local);
  EXPECT_NEAR(secondsOf(answer->message.value("td", "")), static_cast<double>(timegm(&local)) + fraction, 1.0)
      << answer->message.dump();
  EXPECT_NEAR(secondsOf(answer->message.value("utc", "")), static_cast<double>(whole) + fraction, 1.0)
      << answer->message.dump();
}

}  // namespace
}  // namespace units_test
