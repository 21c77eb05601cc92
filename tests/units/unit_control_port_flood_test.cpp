// A unit controller's control port under floods of datagrams longer than a datagram buffer, from
// a foreign host and from the unit's own address, against the fake unit and with the program's
// real debug log and its line budget: the socket drops and counts them with about one line a
// second, a line of another subsystem written during the flood is kept, and the unit is still
// heard after it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "support/controller_fixture.h"
#include "support/datagram_flood.h"
#include "support/kept_debug_log.h"
#include "support/wait_for.h"
#include "units/controllers/device_base.h"

namespace units_test {
namespace {

using namespace std::chrono_literals;
using Kestrune::UnitTypeCode;
using test_support::WaitFor;

class UnitControlPortFloodTest : public ControllerFixture {
 protected:
  ~UnitControlPortFloodTest() override {
    _device.reset();
    _unit.reset();
  }
  uint64_t Dropped() const {
    return dynamic_cast<const Kestrune::DeviceBase&>(*_device).GetLinkStatistics().DroppedReceives;
  }

  // Installed before the controller's sockets are made, which write to it.
  test_support::KeptDebugLog _kept{L"unit-control-port-flood"};
};

TEST_F(UnitControlPortFloodTest, OversizedDatagramsFromAnyHostAreDroppedWithoutSpendingTheLineBudget) {
  StartUnit(UnitTypeCode::KM4);
  Create(UnitTypeCode::KM4);
  const Kestrune::DeviceSettings settings = Settings();
  ASSERT_TRUE(_device->Init(settings).IsOk());

  constexpr uint32_t kFlood = 20000;
  // A foreign host, and the unit's own address (any host can send from it).
  for (const std::string sender : {"127.0.0.9", "127.0.1.2"}) {
    SCOPED_TRACE(sender);
    const size_t linesBefore = _kept.Containing(L"10040").size();
    const uint64_t droppedBefore = Dropped();
    const std::wstring other =
        L"Ingest: a line of another subsystem during the flood from " + std::wstring(sender.begin(), sender.end());
    const test_support::DatagramFlood flood(sender);
    const auto dropped = [&] { return Dropped() - droppedBefore; };
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(flood.Send("127.0.0.1", settings.LocalPort, 2000, kFlood, dropped, [&](uint32_t i) {
      if (i == kFlood * 3 / 4) LogWrite(GetEnvironmentDebugLog(), 0, std::wstring(other));
    }));
    // Paced, every datagram reaches the socket, which drops and counts each.
    ASSERT_TRUE(WaitFor([&] { return dropped() == kFlood; }, 30s)) << dropped();
    // Real time: the next line comes only a second after the last, and says how many it left out.
    std::this_thread::sleep_for(1100ms);
    ASSERT_TRUE(flood.Send("127.0.0.1", settings.LocalPort, 2000, 1, dropped));
    ASSERT_TRUE(WaitFor([&] { return dropped() == kFlood + 1; }, 5s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    EXPECT_TRUE(_kept.WaitForLine(other, 5s)) << "the flood spent the line budget";
    // Every line the flood caused carries the error's code; together they account for every drop.
    const std::vector<test_support::KeptLine> lines = _kept.WaitForLinesAccountingFor(L"10040", kFlood + 1, 5s, linesBefore);
    EXPECT_EQ(test_support::AccountedFor(lines), kFlood + 1);
    EXPECT_LE(lines.size(), seconds + 2) << seconds << " s";
    std::printf("oversized flood from %s: %u sent and dropped by the socket, %zu lines in %.1f s\n", sender.c_str(),
                kFlood + 1, lines.size(), seconds);

    // The unit is still heard.
    const size_t records = _unit->RecordCount();
    ASSERT_NE(_unit->SendGetTime(), 0u);
    EXPECT_TRUE(_unit->WaitForMessage("cur_time", 2s, records).has_value());
  }
}

}  // namespace
}  // namespace units_test
