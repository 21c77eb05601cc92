// Unit discovery in network namespaces the test makes: the searching host has two addresses on
// one end of a veth pair (10.77.1.2/24 and 10.78.0.2/16), the fake unit sits on the other end in
// a namespace of its own (10.77.1.3 and 10.78.0.3) and answers "dev_find" on port 15001. The
// search runs on the manual clock, so its 2 seconds pass when the test says.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_unit.h"
#include "foundation/time/clock.h"
#include "support/counting_debug_log.h"
#include "support/network_namespace.h"
#include "support/wait_for.h"
#include "udp_endpoint.h"
#include "unit_datagram.h"
#include "units/discovery/broadcast_receiver.h"
#include "units/controllers/unit_types.h"
#include "units/discovery/adapter_addresses.h"
#include "units/discovery/find_active_devices.h"

namespace units_test {
namespace {

using namespace std::chrono_literals;
using Kestrune::DeviceInfoEx;
using test_support::NamespaceThread;
using test_support::WaitFor;

struct Search {
  ErrInfo result = ERR_INFO("search");
  std::vector<DeviceInfoEx> units;
};

// Runs a search on a thread of `space` (so inside its namespace); the future holds its outcome.
std::future<Search> SearchIn(NamespaceThread& space) {
  return space.Run([] {
    return std::async(std::launch::async, [] {
      Search search;
      search.result = Kestrune::FindActiveDevices(search.units);
      return search;
    });
  });
}

std::string Text(const Network::SockAddr& address) {
  const std::wstring text = address.ToString();
  return std::string(text.begin(), text.end());
}

class UnitDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!_host.Permitted()) GTEST_SKIP() << "no network namespace: " << _host.Error();
    ASSERT_TRUE(_host.Error().empty()) << _host.Error();
    ASSERT_TRUE(_units.Error().empty()) << _units.Error();
    const std::string units = std::to_string(_units.Tid());
    ASSERT_TRUE(_host.Ip({"link", "add", "trv-a", "type", "veth", "peer", "name", "trv-b", "netns", units}));
    ASSERT_TRUE(_host.Ip({"addr", "add", "10.77.1.2/24", "dev", "trv-a"}));
    ASSERT_TRUE(_host.Ip({"addr", "add", "10.78.0.2/16", "dev", "trv-a"}));
    ASSERT_TRUE(_units.Ip({"addr", "add", "10.77.1.3/24", "dev", "trv-b"}));
    ASSERT_TRUE(_units.Ip({"addr", "add", "10.78.0.3/16", "dev", "trv-b"}));
    ASSERT_TRUE(_host.Ip({"link", "set", "trv-a", "up"}));
    ASSERT_TRUE(_units.Ip({"link", "set", "trv-b", "up"}));
    // The carrier comes up a moment after the link.
    ASSERT_TRUE(WaitFor([this] { return HostAddresses().size() == 2; }, 5s));

    fake_unit::FakeUnitOptions options;
    options.address = "10.77.1.3";
    options.description.unitId = "KM-NS-1";
    options.description.unitType = "KM480";
    options.description.inputs = 2;
    options.discovery = true;
    options.discoveryAddress = "0.0.0.0";
    _unit = _units.Run([&options] {
      auto unit = std::make_unique<fake_unit::FakeUnit>(options);
      unit->Start();
      return unit;
    });
  }
  void TearDown() override {
    if (_unit) _unit->Stop();
  }

  std::vector<Kestrune::NetworkAdapterAddress> HostAddresses() {
    return _host.Run([] {
      std::vector<Kestrune::NetworkAdapterAddress> addresses;
      Kestrune::EnumerateIpv4Adapters(addresses);
      return addresses;
    });
  }
  // The "dev_info" answers to `count` searches, acknowledged by the searching connections.
  bool AnswersAcknowledged(size_t count) const {
    return _unit->Count([](const fake_unit::UnitRecord& r) {
             return r.kind == fake_unit::UnitRecord::Kind::Received && r.Type() == "ack" && r.local.port == 15001;
           }) >= count;
  }
  // Lets the search's 2 seconds pass once the unit has answered; the search is not over before.
  Search Finish(std::future<Search>& search, size_t answers) {
    EXPECT_TRUE(WaitFor([&] { return AnswersAcknowledged(answers); }, 5s));
    EXPECT_EQ(search.wait_for(50ms), std::future_status::timeout);  // real time: still collecting
    const uint64_t start = _clock.PerfCounter();
    while (search.wait_for(50ms) != std::future_status::ready) _clock.AdvanceMs(2000);
    EXPECT_GE(_clock.PerfCounter() - start, 2000 * foundation::kTicksPerMillisecond);
    return search.get();
  }

  foundation::ManualClock _clock;
  foundation::ScopedClock _useClock{_clock};
  ScopedCountingDebugLog _log;
  NamespaceThread _host;
  NamespaceThread _units;
  std::unique_ptr<fake_unit::FakeUnit> _unit;
};

TEST_F(UnitDiscoveryTest, EveryAddressIsSearchedAndEachAnswerTellsWhereItWasHeard) {
  const std::vector<Kestrune::NetworkAdapterAddress> addresses = HostAddresses();
  ASSERT_EQ(addresses.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{addresses[0].Name, addresses[0].Address, addresses[0].Mask}),
            (std::vector<std::string>{"trv-a", "10.77.1.2", "255.255.255.0"}));
  EXPECT_EQ((std::vector<std::string>{addresses[1].Address, addresses[1].Mask}),
            (std::vector<std::string>{"10.78.0.2", "255.255.0.0"}));
  // Listeners on the two directed broadcast addresses, beside the unit's wildcard socket.
  auto listeners = _units.Run([] {
    std::vector<std::unique_ptr<fake_unit::UdpEndpoint>> bound;
    bound.push_back(std::make_unique<fake_unit::UdpEndpoint>("10.77.1.255", 15001, true, true));
    bound.push_back(std::make_unique<fake_unit::UdpEndpoint>("10.78.255.255", 15001, true, true));
    return bound;
  });

  std::future<Search> search = SearchIn(_host);
  Search found = Finish(search, 2);
  ASSERT_TRUE(found.result.IsOk()) << std::string(found.result.GetErrorText().begin(), found.result.GetErrorText().end());
  ASSERT_EQ(found.units.size(), 2u);
  const char* locals[] = {"10.77.1.2:15001", "10.78.0.2:15001"};
  const char* remotes[] = {"10.77.1.3:15001", "10.78.0.3:15001"};
  for (size_t i = 0; i < 2; ++i) {
    const DeviceInfoEx& unit = found.units[i];
    EXPECT_EQ(Text(unit.LocalAddress), locals[i]);
    EXPECT_EQ(Text(unit.UnitAddress), remotes[i]);
    EXPECT_EQ(unit.UnitId, L"KM-NS-1");
    EXPECT_EQ(unit.TypeCode, static_cast<int32_t>(Kestrune::UnitTypeCode::KM480));
    EXPECT_EQ(unit.SampleRate, 48000u);
    EXPECT_EQ(unit.Inputs, 2u);
    EXPECT_EQ(unit.RtpPort, _unit->RtpPort());
  }
  for (size_t i = 0; i < 2; ++i) {
    const auto heard = listeners[i]->Receive(1s);
    ASSERT_TRUE(heard.has_value()) << i;
    EXPECT_EQ(heard->from.ToString(), locals[i]);
  }
}

TEST_F(UnitDiscoveryTest, AnAddressThatCannotSearchGivesItsLineWhileTheOtherListsItsUnit) {
  // Port 15001 of the second address is taken by a socket that allows no other beside it.
  auto holder = _host.Run([] { return std::make_unique<fake_unit::UdpEndpoint>("10.78.0.2", 15001); });
  std::future<Search> search = SearchIn(_host);
  Search found = Finish(search, 1);
  EXPECT_FALSE(found.result.IsOk());
  const std::wstring& text = found.result.GetErrorText();
  EXPECT_NE(text.find(L"bind() has failed to \"10.78.0.2:15001\""), std::wstring::npos)
      << std::string(text.begin(), text.end());
  ASSERT_EQ(found.units.size(), 1u);
  EXPECT_EQ(Text(found.units[0].LocalAddress), "10.77.1.2:15001");
  EXPECT_EQ(Text(found.units[0].UnitAddress), "10.77.1.3:15001");
}

// A host that floods the search port with answers for its 2 seconds grows the list no further
// than the most a search keeps, and the search says how many it dropped.
TEST_F(UnitDiscoveryTest, AFloodOfAnswersIsKeptToTheMostASearchHolds) {
  auto flooder = _units.Run([] { return std::make_unique<fake_unit::UdpEndpoint>("10.77.1.3", 0); });
  std::future<Search> search = SearchIn(_host);
  EXPECT_TRUE(WaitFor([&] { return AnswersAcknowledged(1); }, 5s));  // the search listens
  constexpr size_t kFlood = Kestrune::kMaxSearchAnswers + 100;
  const fake_unit::Endpoint searcher{"10.77.1.2", 15001};
  size_t acknowledged = 0;
  bool delivered = true;
  // In bursts that the searcher acknowledges before the next, so that no buffer drops any. A
  // failure still lets the search end: its 2 seconds pass only on the test's clock.
  for (size_t sent = 0; sent < kFlood && delivered;) {
    const size_t burst = std::min<size_t>(100, kFlood - sent);
    for (size_t i = 0; i < burst; ++i, ++sent) {
      const nlohmann::json answer{{"msg", "dev_info"}, {"msg_id", 1000 + sent}, {"unit_id", "FLOOD"},
                                  {"unit_type", "KM210"}, {"hardware", 1}, {"firmware", 1}, {"software", 1},
                                  {"audio_protocol", 2}, {"control_protocol", 1}, {"rtp_port", 6000},
                                  {"inputs", 1}, {"outputs", 1}};
      flooder->SendTo(searcher, fake_unit::EncodeDatagram(answer));
    }
    delivered = WaitFor([&] {
      while (flooder->TryReceive()) ++acknowledged;
      return acknowledged >= sent;
    }, 10s);
    EXPECT_TRUE(delivered) << acknowledged << " of " << sent << " acknowledged";
  }
  Search found = Finish(search, 2);
  size_t fromFirst = 0;
  for (const DeviceInfoEx& unit : found.units) fromFirst += Text(unit.LocalAddress) == "10.77.1.2:15001" ? 1 : 0;
  EXPECT_EQ(fromFirst, Kestrune::kMaxSearchAnswers);
  // The unit's own answer on the first address came before the flood; the second address's too.
  EXPECT_EQ(found.units.size(), Kestrune::kMaxSearchAnswers + 1);
  EXPECT_TRUE(_log.Log().HasLineContaining(L"search from 10.77.1.2:15001 kept the first 1024 answers, 101 more dropped"));
}

TEST(UnitDiscoveryLoopbackTest, OnlyLoopbackFindsNothingAtOnce) {
  foundation::ManualClock clock;
  foundation::ScopedClock useClock(clock);
  NamespaceThread alone;
  if (!alone.Permitted()) GTEST_SKIP() << "no network namespace: " << alone.Error();
  ASSERT_TRUE(alone.Error().empty()) << alone.Error();
  std::future<Search> search = SearchIn(alone);
  // The clock does not move: a search that waited would never end.
  ASSERT_EQ(search.wait_for(5s), std::future_status::ready);
  Search found = search.get();
  EXPECT_TRUE(found.result.IsOk());
  EXPECT_TRUE(found.units.empty());
}

}  // namespace
}  // namespace units_test
