// A unit's control port hearing bursts from the unit and from a foreign host at once: every line
// about a dropped datagram names its sender, and the count it carries (or the repeat reporter says
// after it) is that host's alone, so that each host's lines account for exactly its datagrams.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/datagram_flood.h"
#include "support/kept_debug_log.h"
#include "support/recording_json_receiver.h"
#include "support/units_fixture.h"
#include "support/wait_for.h"
#include "units/json_udp/json_udp_manager.h"
#include "units/messages/unit_msg_factory.h"

namespace units_test {
namespace {

using namespace Network;
using namespace std::chrono_literals;

constexpr const char* kUnit = "127.0.0.3";
constexpr const char* kForeign = "127.0.0.2";

class UnitPortSenderLinesTest : public UnitsFixture {
 protected:
  ~UnitPortSenderLinesTest() override { _manager->Stop(); }

  void Start(bool onlyFromUnit) {
    JsonUdpManagerParams params;
    params.Receiver = &_receiver;
    params.Factory = &UnitJsonMsgFactory();
    params.LocalAddr = _local;
    params.DefaultSendAddr = SockAddr(L"127.0.0.3", 7000);
    params.OnlyFromDefaultHost = onlyFromUnit;
    ASSERT_TRUE(_manager->Init(params).IsOk());
    ASSERT_TRUE(_manager->Start().IsOk());
  }
  // Bursts of `bytes`-byte datagrams from the unit and the foreign host in turn, `each` from
  // each, paced by `taken`.
  void Interleave(size_t bytes, uint32_t each, const std::function<uint64_t()>& taken) {
    const test_support::DatagramFlood unit(kUnit);
    const test_support::DatagramFlood foreign(kForeign);
    constexpr uint32_t kTurns = 10;
    for (uint32_t turn = 0; turn < kTurns; ++turn) {
      ASSERT_TRUE(unit.Send("127.0.0.1", _local.GetPort(), bytes, each / kTurns, taken));
      ASSERT_TRUE(foreign.Send("127.0.0.1", _local.GetPort(), bytes, each / kTurns, taken));
    }
    ASSERT_TRUE(test_support::WaitFor([&] { return taken() == 2 * each; }, 30s)) << taken();
  }
  // The lines containing `part` + the host's address account for `each` datagrams, soon.
  void ExpectEachHostsOwnCount(const std::wstring& part, uint64_t each) {
    for (const char* host : {kUnit, kForeign}) {
      SCOPED_TRACE(host);
      const std::wstring naming = part + std::wstring(host, host + std::char_traits<char>::length(host)) + L":";
      const std::vector<test_support::KeptLine> lines = _kept.WaitForLinesAccountingFor(naming, each, 5s);
      EXPECT_EQ(test_support::AccountedFor(lines), each);
    }
  }

  // Installed before the manager and its socket, which write to it.
  test_support::KeptDebugLog _kept{L"unit-port-sender-lines"};
  RecordingJsonReceiver _receiver;
  SockAddr _local = FreeLocalAddr();
  std::shared_ptr<JsonUdpManager> _manager = JsonUdpManager::Create(ComponentInfo{}, *_loop);
};

// Too long for the socket's buffer: the socket drops and counts them, per host.
TEST_F(UnitPortSenderLinesTest, OversizedDatagramsAreCountedUnderTheHostThatSentThem) {
  Start(true);
  constexpr uint32_t kEach = 2000;
  Interleave(2000, kEach, [&] { return _manager->GetCounters().DroppedReceives; });
  ExpectEachHostsOwnCount(L"datagram from ", kEach);
}

// No message: the manager drops and counts them, per host.
TEST_F(UnitPortSenderLinesTest, BadMessagesAreCountedUnderTheHostThatSentThem) {
  Start(false);
  constexpr uint32_t kEach = 2000;
  Interleave(16, kEach, [&] { return _manager->GetCounters().BadMessages; });
  ExpectEachHostsOwnCount(L"bad message received from ", kEach);
}

}  // namespace
}  // namespace units_test
