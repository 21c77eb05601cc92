#pragma once
// The ground every link client test stands on, made in this order and torn down in reverse:
// the manual clock when the test asks for one, the test log, the "Ingest" socket loop, and the
// fake server pair. The client under test belongs to the derived fixture and must go first.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "fake_server_pair.h"
#include "foundation/time/clock.h"
#include "links/double_link/json_link_config.h"
#include "support/link_test_support.h"

namespace links_test {

class LinkFixture : public ::testing::Test {
 protected:
  explicit LinkFixture(bool manualClock) {
    if (manualClock) {
      _clock = std::make_unique<foundation::ManualClock>();
      _useClock.emplace(*_clock);
    }
    _log = std::make_unique<ScopedTimedLog>();
    _loop = MakeLoop();
  }
  // A on 127.0.0.1 and 127.0.0.2, B on 127.0.0.3 and 127.0.0.4, each on a free port.
  static fake_servers::PairOptions PairOnLoopback(bool tls = false) {
    fake_servers::PairOptions options;
    options.a = {{"127.0.0.1", "127.0.0.2"}, 0, tls};
    options.b = {{"127.0.0.3", "127.0.0.4"}, 0, tls};
    return options;
  }
  void StartPair(const fake_servers::PairOptions& options = PairOnLoopback()) {
    _pair = std::make_unique<fake_servers::FakeServerPair>(options);
    _pair->Start();
  }

  // A link to one of the pair's addresses, on the port of the server that listens there.
  Network::JsonLinkConfig LinkTo(const std::string& address, bool secure = false) const {
    const auto& bAddresses = _pair->Addresses(fake_servers::ServerId::B);
    const bool b = std::find(bAddresses.begin(), bAddresses.end(), address) != bAddresses.end();
    Network::JsonLinkConfig link;
    link.ServerAddress = std::wstring(address.begin(), address.end());
    link.TcpPort = _pair->Port(b ? fake_servers::ServerId::B : fake_servers::ServerId::A);
    link.Secure = secure;
    return link;
  }

  TimedLog& Log() const { return _log->Log(); }

  std::unique_ptr<foundation::ManualClock> _clock;
  std::optional<foundation::ScopedClock> _useClock;
  std::unique_ptr<ScopedTimedLog> _log;
  std::unique_ptr<Network::INetManager> _loop;
  std::unique_ptr<fake_servers::FakeServerPair> _pair;
  EventRecorder _events;
};

}  // namespace links_test
