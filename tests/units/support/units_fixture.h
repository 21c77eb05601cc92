#pragma once
// What the JSON datagram tests stand on, made in this order and torn down in reverse: the manual
// clock when a test asks for one, the test log, and the socket loop of the unit connections.
// Peers are raw sockets or the fake unit (tools/fake_unit), which speak the wire format apart
// from the code under test.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/time/clock.h"
#include "net/loop/net_manager_interface.h"
#include "net/sock_addr.h"
#include "support/counting_debug_log.h"
#include "udp_endpoint.h"

namespace units_test {

// A port of `address` that was free a moment ago, for endpoints that must be bound before a peer
// can name them.
inline uint16_t FreeUdpPort(const std::string& address) {
  const fake_unit::UdpEndpoint probe(address, 0);
  return probe.Local().port;
}

// A base port whose receive ports base + 2, base + 4, ... (`count` of them) were free on `host`
// a moment ago; 0 when none was found.
inline uint16_t FreeRtpBase(const std::string& host, uint32_t count) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint32_t first = FreeUdpPort(host);
    if (first < 2 || first + 2 * count > 0xFFFF) continue;
    try {
      std::vector<std::unique_ptr<fake_unit::UdpEndpoint>> held;
      for (uint32_t i = 0; i < count; ++i) {
        held.push_back(std::make_unique<fake_unit::UdpEndpoint>(host, static_cast<uint16_t>(first + 2 * i)));
      }
      return static_cast<uint16_t>(first - 2);
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}

inline Network::SockAddr ToSockAddr(const fake_unit::Endpoint& endpoint) {
  return Network::SockAddr(std::wstring(endpoint.address.begin(), endpoint.address.end()), endpoint.port);
}

inline fake_unit::Endpoint ToEndpoint(const Network::SockAddr& address) {
  const std::wstring text = address.AddressToString();
  return fake_unit::Endpoint{std::string(text.begin(), text.end()), address.GetPort()};
}

// A local address of `host` on a port that was free a moment ago.
inline Network::SockAddr FreeLocalAddr(const std::string& host = "127.0.0.1") {
  return ToSockAddr(fake_unit::Endpoint{host, FreeUdpPort(host)});
}

class UnitsFixture : public ::testing::Test {
 protected:
  explicit UnitsFixture(bool manualClock = false) {
    if (manualClock) {
      _clock = std::make_unique<foundation::ManualClock>();
      _useClock.emplace(*_clock);
    }
    _loop = Network::INetManager::Create(L"Kestrune/JSON NetManager", true, 1, false);
  }

  std::unique_ptr<foundation::ManualClock> _clock;
  std::optional<foundation::ScopedClock> _useClock;
  ScopedCountingDebugLog _log;
  std::unique_ptr<Network::INetManager> _loop;
};

}  // namespace units_test
