// The three unit models against the fake unit: the KM210's input and bypass (asked for at
// connect from control protocol 2, set only there), its empty "state"; the KM480's tuner lists
// sized to its inputs and refused at another size; which controller CreateDevice makes.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "support/controller_fixture.h"
#include "units/controllers/device_km480.h"
#include "support/wait_for.h"

namespace units_test {
namespace {

using namespace std::chrono_literals;
using Kestrune::FmTunerQuality;
using Kestrune::Km210BypassState;
using Kestrune::RdsInfo;
using Kestrune::UnitTypeCode;
using test_support::WaitFor;

class UnitModelsTest : public ControllerFixture {};

class UnitModelsClockTest : public ControllerFixture {
 protected:
  UnitModelsClockTest() : ControllerFixture(true) {}

  // Moves the manual clock on in quarter seconds until the operation is done; the unit keeps
  // real time, so each step waits a little for what it sends.
  template <class T>
  T AdvanceUntilDone(std::future<T>& done) {
    for (int i = 0; i < 40 && done.wait_for(10ms) != std::future_status::ready; ++i) _clock->AdvanceMs(250);
    return done.get();
  }
  // Whether the unit saw the controller acknowledge a message of its own of `type` sent at
  // record `from` or later.
  bool UnitAnswerAcknowledged(const std::string& type, size_t from) const {
    const std::vector<fake_unit::UnitRecord> records = _unit->Records();
    uint64_t id = 0;
    for (size_t i = from; i < records.size(); ++i) {
      if (records[i].kind == fake_unit::UnitRecord::Kind::Sent && records[i].Type() == type) {
        id = records[i].message.value("msg_id", uint64_t{0});
      }
      if (id != 0 && records[i].kind == fake_unit::UnitRecord::Kind::Received && records[i].Type() == "ack" &&
          records[i].message.value("ack_msg_id", uint64_t{0}) == id) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(UnitModelsTest, AKm210BelowControlProtocol2HasNoBypass) {
  fake_unit::FakeUnitOptions options;
  options.description.controlProtocol = 1;
  StartUnit(UnitTypeCode::KM210, options);
  Create(UnitTypeCode::KM210);
  ASSERT_TRUE(_device->Init(Settings()).IsOk());
  Kestrune::IDeviceKm210& km210 = *_device->AsKm210();
  Km210BypassState bypass = Km210BypassState::On;
  EXPECT_TRUE(km210.GetBypass(bypass, false));
  EXPECT_EQ(bypass, Km210BypassState::NotSupported);
  EXPECT_FALSE(km210.SetBypass(true));
  EXPECT_EQ(UnitRequests(), (std::vector<std::string>{"get_dev_info", "get_state"}));
}

TEST_F(UnitModelsClockTest, AKm210OfControlProtocol2IsAskedForItsBypassAtConnect) {
  fake_unit::FakeUnitOptions options;
  options.description.controlProtocol = 2;
  options.state.bypass = true;
  // The fifth datagram is the first "get_bypass" (after get_dev_info, get_state and the acks of
  // their answers); it and its two resends go unanswered.
  options.faults.dropReceived = {5, 6, 7};
  StartUnit(UnitTypeCode::KM210, options);
  Create(UnitTypeCode::KM210);
  std::future<ErrInfo> init = InitLater(Settings());
  ASSERT_TRUE(_unit->WaitFor([](const fake_unit::UnitRecord& r) { return r.kind == fake_unit::UnitRecord::Kind::Dropped; },
                             5s).has_value());
  ASSERT_TRUE(AdvanceUntilDone(init).IsOk());
  Kestrune::IDeviceKm210& km210 = *_device->AsKm210();
  Km210BypassState bypass = Km210BypassState::NotSupported;
  EXPECT_TRUE(km210.GetBypass(bypass, false));
  EXPECT_EQ(bypass, Km210BypassState::Requested);

  // The unit's own report, then a change the controller asks for.
  ASSERT_NE(_unit->SendBypass(), 0u);
  ASSERT_TRUE(WaitFor([&] { return km210.GetBypass(bypass, false) && bypass == Km210BypassState::On; }, 5s));
  EXPECT_TRUE(_log.Log().HasLine(L"\"bypass\" status from " + ToSockAddr(_unit->ControlEndpoint()).ToString() +
                                 L"; bypass is ON"));
  // The request waits for its answer on the manual clock, which moves on until it is done: a
  // datagram that a loaded machine delays or loses is sent again, as it would be in real time.
  std::future<bool> set = std::async(std::launch::async, [&km210] { return km210.SetBypass(false); });
  EXPECT_TRUE(AdvanceUntilDone(set));
  EXPECT_EQ(LastReceived("set_bypass").value("bypass", ""), "off");
  EXPECT_TRUE(km210.GetBypass(bypass, false));
  EXPECT_EQ(bypass, Km210BypassState::Off);
}

TEST_F(UnitModelsTest, AKm210SetsItsInputAndReadsItBack) {
  StartUnit(UnitTypeCode::KM210);
  Create(UnitTypeCode::KM210);
  ASSERT_TRUE(_device->Init(Settings()).IsOk());
  Kestrune::IDeviceKm210& km210 = *_device->AsKm210();
  int32_t select = -1, gain = -1;
  uint32_t frequency = 0;
  ASSERT_TRUE(km210.GetInputState(select, gain, frequency, false));
  EXPECT_EQ((std::vector<int64_t>{select, gain, frequency}), (std::vector<int64_t>{0, 0, 48000}));

  // A select outside 0 and 1 is not written.
  ASSERT_TRUE(km210.SetInput(5, 0));
  EXPECT_EQ(LastReceived("set_state"), (nlohmann::json{{"msg", "set_state"},
                                                       {"msg_id", LastReceived("set_state")["msg_id"]},
                                                       {"inputs", {{{"gain", "+4dBu"}}}}}));
  ASSERT_TRUE(km210.SetInput(1, 1));
  ASSERT_TRUE(km210.GetInputState(select, gain, frequency, true));
  EXPECT_EQ((std::vector<int64_t>{select, gain, frequency}), (std::vector<int64_t>{1, 1, 48000}));
  EXPECT_TRUE(_log.Log().HasLine(L"\"state\" from " + ToSockAddr(_unit->ControlEndpoint()).ToString() +
                                 L" Device.Freq=48000 Input.Freq=48000 Input.Select=Digital(AES) Analog.Gain=-10dBu"));
}

TEST_F(UnitModelsClockTest, AKm210RateChangeFailsWhenTheNextStateHasNoInputs) {
  fake_unit::FakeUnitOptions options;
  options.description.inputs = 0;  // its "state" lists no input
  StartUnit(UnitTypeCode::KM210, options);
  Create(UnitTypeCode::KM210);
  ASSERT_TRUE(_device->Init(Settings()).IsOk());
  const size_t before = _unit->RecordCount();
  std::future<bool> set =
      std::async(std::launch::async, [this] { return _device->AsKm210()->SetDeviceFreq(44100); });
  ASSERT_TRUE(WaitFor([&] { return UnitAnswerAcknowledged("state", before); }, 5s));
  EXPECT_FALSE(AdvanceUntilDone(set));
  EXPECT_EQ(LastReceived("set_state"),
            (nlohmann::json{{"msg", "set_state"}, {"msg_id", LastReceived("set_state")["msg_id"]}, {"device_freq", 44100}}));
  EXPECT_TRUE(_log.Log().HasLine(L"\"state\" from " + ToSockAddr(_unit->ControlEndpoint()).ToString() +
                                 L" DeviceFreq=44100 contains empty inputs vector"));
  EXPECT_EQ(_device->GetSampleRate(), 44100u);
}

TEST_F(UnitModelsTest, AKm480KeepsOneTunerPerInputAndRefusesListsOfAnotherSize) {
  fake_unit::FakeUnitOptions options;
  options.description.inputs = 4;
  options.state.fmFreq = {1, 2, 3, 4};
  options.state.quality = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {}, {}};
  StartUnit(UnitTypeCode::KM480, options);
  Create(UnitTypeCode::KM480);
  ASSERT_TRUE(_device->Init(Settings()).IsOk());
  Kestrune::IDeviceKm480& km480 = *_device->AsKm480();
  std::vector<int32_t> frequencies;
  ASSERT_TRUE(km480.GetFmFreq(frequencies, false));
  EXPECT_EQ(frequencies, (std::vector<int32_t>{1, 2, 3, 4}));
  std::vector<FmTunerQuality> quality;
  ASSERT_TRUE(km480.GetFmQuality(quality, false));
  ASSERT_EQ(quality.size(), 4u);
  EXPECT_EQ(quality[1], (FmTunerQuality{6, 7, 8, 9, 10}));
  std::vector<RdsInfo> rds;
  ASSERT_TRUE(km480.GetRdsData(rds, false));
  EXPECT_EQ(rds, std::vector<RdsInfo>(4, RdsInfo{L"FAKE FM", L"fake radio text", L"12:00"}));

  // Three frequencies for four tuners, a shorter "snr" list: logged and dropped.
  fake_unit::UnitFaults shorter;
  shorter.listSizeDelta = {{"freq", -1}};
  _unit->SetFaults(shorter);
  ASSERT_NE(_unit->SendFmFreq(), 0u);
  ASSERT_TRUE(WaitFor([&] { return _log.Log().HasLine(L"Freq list size is not correct"); }, 5s));
  ASSERT_NE(_unit->Send({{"msg", "fm_quality"}, {"rssi", {9, 9, 9, 9}}, {"snr", {9, 9, 9}}, {"multipath", {9, 9, 9, 9}},
                         {"pilot", {9, 9, 9, 9}}, {"valid", {9, 9, 9, 9}}}),
            0u);
  ASSERT_TRUE(WaitFor([&] { return _log.Log().HasLine(L"Fm quality list size is not correct"); }, 5s));
  ASSERT_TRUE(km480.GetFmFreq(frequencies, false));
  EXPECT_EQ(frequencies, (std::vector<int32_t>{1, 2, 3, 4}));
  ASSERT_TRUE(km480.GetFmQuality(quality, false));
  EXPECT_EQ(quality[1], (FmTunerQuality{6, 7, 8, 9, 10}));

  // The unit's list at the right size again; a new setting is read back.
  _unit->SetFaults({});
  EXPECT_TRUE(km480.SetFmFreq({101, 102, 103, 104}));
  EXPECT_EQ(LastReceived("set_fm_freq").value("freq", nlohmann::json()), (nlohmann::json{101, 102, 103, 104}));
  ASSERT_TRUE(km480.GetFmFreq(frequencies, true));
  EXPECT_EQ(frequencies, (std::vector<int32_t>{101, 102, 103, 104}));

  _device->Close();
  ASSERT_TRUE(km480.GetFmFreq(frequencies, false));
  EXPECT_TRUE(frequencies.empty());
}

TEST_F(UnitModelsTest, GettersPolledDuringAFloodOfUnitMessagesSeeWholeValues) {
  fake_unit::FakeUnitOptions options;
  options.description.inputs = 2;
  StartUnit(UnitTypeCode::KM480, options);
  Create(UnitTypeCode::KM480);
  ASSERT_TRUE(_device->Init(Settings()).IsOk());
  const auto acks = [this] {
    return _unit->Count([](const fake_unit::UnitRecord& r) {
      return r.kind == fake_unit::UnitRecord::Kind::Received && r.Type() == "ack";
    });
  };
  const size_t before = acks();
  constexpr int kMessages = 300;
  for (int i = 0; i < kMessages; ++i) {
    switch (i % 4) {
      case 0: _unit->Send({{"msg", "fm_freq"}, {"freq", {100000 + i, 100001 + i}}}); break;
      case 1: _unit->Send({{"msg", "state"}, {"device_freq", i % 8 == 1 ? 44100 : 48000}}); break;
      case 2: _unit->Send({{"msg", "inputs"}, {"inputs", {"off", "10.0.0." + std::to_string(i % 200) + ":5000"}}}); break;
      default: _unit->SendGetTime(); break;
    }
  }
  // The controller's worker takes them one by one while this thread reads everything it keeps.
  Kestrune::IDeviceKm480& km480 = *_device->AsKm480();
  size_t polls = 0;
  while (acks() < before + kMessages && polls < 1000000) {
    std::vector<int32_t> frequencies;
    ASSERT_TRUE(km480.GetFmFreq(frequencies, false));
    ASSERT_EQ(frequencies.size(), 2u);
    EXPECT_EQ(frequencies[1] - frequencies[0], frequencies[0] == Kestrune::DeviceKm480::kDefaultFmFreq ? 0 : 1);
    const uint32_t rate = _device->GetSampleRate();
    EXPECT_TRUE(rate == 44100 || rate == 48000) << rate;
    EXPECT_EQ(_device->GetDeviceInfo().UnitId, L"FAKE-UNIT-0001");
    const size_t reported = static_cast<const Kestrune::DeviceBase&>(*_device).GetReportedInputs().size();
    EXPECT_TRUE(reported == 0 || reported == 2) << reported;
    ++polls;
  }
  EXPECT_GE(acks(), before + kMessages);
}

TEST_F(UnitModelsTest, CreateDeviceMakesTheControllerOfEachModel) {
  const auto json = Network::INetManager::Create(L"json", true, 1, false);
  const auto rtp = Network::INetManager::Create(L"rtp", true, 1, false);
  for (const int32_t code : {0, 1, 2}) {
    const auto device = Kestrune::CreateDevice(code, *json, *rtp);
    ASSERT_NE(device, nullptr) << code;
    EXPECT_EQ(device->GetModelTypeCode(), code);
    EXPECT_EQ((std::vector<bool>{device->AsKm210() != nullptr, device->AsKm480() != nullptr, device->AsKm4() != nullptr}),
              (std::vector<bool>{code == 0, code == 1, code == 2}));
    EXPECT_EQ(device->GetFrameSamples(), 192u);
    EXPECT_EQ(device->GetState(), Kestrune::UnitState::Disconnected);
  }
  EXPECT_EQ(Kestrune::CreateDevice(3, *json, *rtp), nullptr);
  EXPECT_EQ(Kestrune::CreateDevice(-1, *json, *rtp), nullptr);
}

}  // namespace
}  // namespace units_test
