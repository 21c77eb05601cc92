// The lines a unit controller writes for the unit's messages, under a flood of them from the
// unit's address (any host can spoof it): on the manual clock, each line comes about once a
// second, the next one counting those left out between, so a flood leaves the process's line
// budget to the rest of the program.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/controller_fixture.h"
#include "support/raw_unit_peer.h"
#include "support/wait_for.h"

namespace units_test {
namespace {

using namespace std::chrono_literals;
using Kestrune::UnitTypeCode;
using test_support::WaitFor;

class UnitMessageLinesTest : public ControllerFixture {
 protected:
  UnitMessageLinesTest() : ControllerFixture(true) {}

  // Connects a controller of `model` to a fake unit with two inputs; `_handled` counts the
  // flood's messages it has taken.
  void Connect(UnitTypeCode model) {
    fake_unit::FakeUnitOptions options;
    options.description.inputs = 2;
    options.description.controlProtocol = 2;
    StartUnit(model, options);
    Create(model);
    Kestrune::DeviceSettings settings = Settings();
    settings.Callback = [this](const Network::JsonMsgPtr& message) {
      if (message->GetMsgId() >= kFirstFloodId) ++_handled;
    };
    _controller = fake_unit::Endpoint{"127.0.0.1", settings.LocalPort};
    ASSERT_TRUE(_device->Init(settings).IsOk());
  }
  // Sends `count` copies of `message` (each its own id) from `peer`, each once the controller
  // acknowledged the last, and waits until the controller has taken them all.
  void Flood(const RawUnitPeer& peer, nlohmann::json message, uint32_t count) {
    const size_t target = _handled.load() + count;
    for (uint32_t i = 0; i < count; ++i) {
      message["msg_id"] = _nextId++;
      ASSERT_TRUE(peer.Send(_controller, message));
      ASSERT_TRUE(peer.Receive().has_value());
    }
    ASSERT_TRUE(WaitFor([&] { return _handled.load() >= target; }, 10s));
  }
  std::vector<std::wstring> LinesStartingWith(const std::wstring& text) {
    std::vector<std::wstring> found;
    for (const CountingDebugLog::Line& line : _log.Log().Lines()) {
      if (line.text.compare(0, text.size(), text) == 0) found.push_back(line.text);
    }
    return found;
  }

  // Above the ids the unit takes for its own messages during the test.
  static constexpr uint32_t kFirstFloodId = 5000;
  fake_unit::Endpoint _controller;
  std::atomic<size_t> _handled{0};
  uint32_t _nextId = kFirstFloodId;
};

TEST_F(UnitMessageLinesTest, AFloodOfUnitMessagesWritesAboutOneLineASecondWithTheCountLeftOut) {
  struct Case {
    const char* name;
    UnitTypeCode model;
    nlohmann::json message;
    // The lines one such message writes, given its sender.
    std::function<std::vector<std::wstring>(const std::wstring& from)> lines;
  };
  const Case cases[] = {
      {"state", UnitTypeCode::KM210,
       {{"msg", "state"}, {"device_freq", 48000}, {"inputs", {{{"select", "aes"}, {"gain", "-10dBu"}, {"freq", 44100}}}}},
       [](const std::wstring& from) {
         return std::vector<std::wstring>{L"\"state\" from " + from +
                                          L" Device.Freq=48000 Input.Freq=44100 Input.Select=Digital(AES) "
                                          L"Analog.Gain=-10dBu"};
       }},
      {"state without inputs", UnitTypeCode::KM210, {{"msg", "state"}, {"device_freq", 48000}},
       [](const std::wstring& from) {
         return std::vector<std::wstring>{L"\"state\" from " + from + L" DeviceFreq=48000 contains empty inputs vector"};
       }},
      {"bypass", UnitTypeCode::KM210, {{"msg", "bypass"}, {"bypass", "on"}},
       [](const std::wstring& from) {
         return std::vector<std::wstring>{L"\"bypass\" status from " + from + L"; bypass is ON"};
       }},
      {"fm_freq", UnitTypeCode::KM480, {{"msg", "fm_freq"}, {"freq", {100100}}},
       [](const std::wstring&) { return std::vector<std::wstring>{L"Freq list size is not correct"}; }},
      {"fm_quality", UnitTypeCode::KM480,
       {{"msg", "fm_quality"}, {"rssi", {1, 2}}, {"snr", {1}}, {"multipath", {1, 2}}, {"pilot", {1, 2}}, {"valid", {1, 2}}},
       [](const std::wstring&) { return std::vector<std::wstring>{L"Fm quality list size is not correct"}; }},
      {"rds_data", UnitTypeCode::KM480, {{"msg", "rds_data"}, {"psrv", {"A", "B"}}, {"text", {"A"}}, {"time", {"", ""}}},
       [](const std::wstring&) { return std::vector<std::wstring>{L"Fm RDS data list size is not correct"}; }},
      {"dev_info of another model", UnitTypeCode::KM4,
       {{"msg", "dev_info"}, {"unit_id", "SPOOF"}, {"unit_type", "KM480"}, {"hardware", 1}, {"firmware", 1},
        {"software", 1}, {"audio_protocol", 1}, {"control_protocol", 1}, {"rtp_port", 5004}, {"inputs", 8},
        {"outputs", 8}},
       [](const std::wstring& from) {
         return std::vector<std::wstring>{
             L"Unit SPOOF : \"dev_info\" from " + from + L" type=KM480 id=SPOOF; rec.chans=8 play.chans=8",
             L"Unexpected device type: 'KM480' instead of 'KM4'"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(c.model);
    // From the unit's address, another port: the link hears it as the unit.
    const RawUnitPeer spoofer("127.0.1.2");
    _clock->AdvanceMs(1000);
    _log.Log().Clear();
    Flood(spoofer, c.message, 100);
    _clock->AdvanceMs(1000);
    Flood(spoofer, c.message, 100);
    _clock->AdvanceMs(1000);
    Flood(spoofer, c.message, 1);

    for (const std::wstring& line : c.lines(ToSockAddr(spoofer.Local()).ToString())) {
      EXPECT_EQ(LinesStartingWith(line),
                (std::vector<std::wstring>{line, line + L" (99 more left out)", line + L" (99 more left out)"}));
    }
    // The unit is still described as it described itself.
    EXPECT_EQ(_device->GetUnitId(), L"FAKE-UNIT-0001");
    _device.reset();
    _unit.reset();
  }
}

}  // namespace
}  // namespace units_test
