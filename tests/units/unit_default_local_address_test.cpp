// A unit controller whose settings leave the local side to the system (no local address, port
// 0: the defaults) opens its connection against the fake unit: the unit's answers come back to
// the port the system gave the connection's socket.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/controller_fixture.h"

namespace units_test {
namespace {

using Kestrune::UnitState;
using Kestrune::UnitTypeCode;

class UnitDefaultLocalAddressTest : public ControllerFixture {};

TEST_F(UnitDefaultLocalAddressTest, InitWithTheSystemPickingTheLocalPortConnects) {
  struct Case {
    const char* name;
    std::wstring localAddress;
  };
  const Case cases[] = {
      {"the settings' defaults: no local address, port 0", L""},
      {"a local address with port 0", L"127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartUnit(UnitTypeCode::KM4);
    Create(UnitTypeCode::KM4);
    Kestrune::DeviceSettings settings;
    settings.UnitAddress = L"127.0.1.2";
    settings.UnitPort = _unit->ControlEndpoint().port;
    settings.LocalAddress = c.localAddress;
    ASSERT_EQ(settings.LocalPort, 0);

    // Init waits for the unit's "ack" of its "get_dev_info" and then for the "dev_info" answer.
    const ErrInfo connected = _device->Init(settings);
    ASSERT_TRUE(connected.IsOk()) << connected.GetErrorText().c_str();
    EXPECT_EQ(_device->GetState(), UnitState::Connected);
    EXPECT_EQ(_device->GetUnitId(), L"FAKE-UNIT-0001");
    EXPECT_EQ(UnitRequests(), std::vector<std::string>{"get_dev_info"});
    _device.reset();
    _unit.reset();
  }
}

}  // namespace
}  // namespace units_test
