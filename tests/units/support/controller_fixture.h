#pragma once
// A unit controller under test against the fake unit of tools/fake_unit on loopback: the unit on
// 127.0.1.2 (a free control port), the controller on 127.0.0.1, the two socket loops of the unit
// devices, and on the manual clock when the test asks for it (the fake unit keeps real time).

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "fake_unit.h"
#include "support/units_fixture.h"
#include "units/controllers/device_interface.h"

namespace units_test {

class ControllerFixture : public UnitsFixture {
 protected:
  explicit ControllerFixture(bool manualClock = false) : UnitsFixture(manualClock) {}
  ~ControllerFixture() override {
    _device.reset();
    _unit.reset();
  }

  void StartUnit(fake_unit::FakeUnitOptions options = {}) {
    options.address = "127.0.1.2";
    options.controlPort = 0;
    _unit = std::make_unique<fake_unit::FakeUnit>(std::move(options));
    _unit->Start();
  }
  // A KM210, KM480 or KM4 unit with its model's name.
  void StartUnit(Kestrune::UnitTypeCode model, fake_unit::FakeUnitOptions options = {}) {
    const std::wstring_view name = Kestrune::kUnitTypeNames.NameOf(model);
    options.description.unitType.assign(name.begin(), name.end());
    StartUnit(std::move(options));
  }
  void Create(Kestrune::UnitTypeCode model) {
    _device = Kestrune::CreateDevice(static_cast<int32_t>(model), *_loop, *_rtpLoop);
  }
  // Where the controller finds the unit, and a free local port.
  Kestrune::DeviceSettings Settings() const {
    Kestrune::DeviceSettings settings;
    settings.UnitAddress = L"127.0.1.2";
    settings.UnitPort = _unit->ControlEndpoint().port;
    settings.LocalAddress = L"127.0.0.1";
    settings.LocalPort = FreeUdpPort("127.0.0.1");
    return settings;
  }
  // Init on another thread, for tests that move the manual clock meanwhile.
  std::future<ErrInfo> InitLater(Kestrune::DeviceSettings settings) {
    return std::async(std::launch::async, [this, settings] { return _device->Init(settings); });
  }
  // The types of the messages the unit received (acks and repeats left out), in order.
  std::vector<std::string> UnitRequests() const {
    std::vector<std::string> types;
    for (const fake_unit::UnitRecord& record : _unit->Records()) {
      if (record.kind == fake_unit::UnitRecord::Kind::Received && !record.duplicate && record.Type() != "ack") {
        types.push_back(record.Type());
      }
    }
    return types;
  }
  // The last message of `type` the unit received; null JSON when none.
  nlohmann::json LastReceived(const std::string& type) const {
    nlohmann::json last;
    for (const fake_unit::UnitRecord& record : _unit->Records()) {
      if (record.kind == fake_unit::UnitRecord::Kind::Received && record.Type() == type) last = record.message;
    }
    return last;
  }

  std::unique_ptr<Network::INetManager> _rtpLoop = Network::INetManager::Create(L"Kestrune/RTP NetManager", true, 1, false);
  std::unique_ptr<fake_unit::FakeUnit> _unit;
  std::unique_ptr<Kestrune::IDevice> _device;
};

}  // namespace units_test
