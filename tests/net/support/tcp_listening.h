#pragma once
// A listening socket for the tests: an owner that takes every accepted connection (with one
// recording owner for all of them) or refuses them all, and a fixture that listens on a loopback
// port the system chooses.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "net/loop/net_manager.h"
#include "net/tcp/tcp_listen_sock_interface.h"
#include "net/socket/base_sock.h"
#include "net/tcp/tcp_sock_interface.h"
#include "support/recording_owner.h"
#include "support/stream_debug_log.h"
#include "support/test_sock.h"
#include "support/wait_for.h"

namespace net_test {

// Owns every accepted connection with one recording owner, or refuses them all.
class AcceptingOwner : public Network::ITcpListenSockManager {
 public:
  explicit AcceptingOwner(bool accept = true) : _accept(accept) {}

  std::weak_ptr<Network::ITcpSockManager> OnAccept(Network::ITcpListenSock*,
                                                   std::shared_ptr<Network::ITcpSock> socket) override {
    std::lock_guard<std::mutex> lock(_mutex);
    _accepted.push_back(socket);
    if (!_accept) return {};
    return connections;
  }
  void OnError(Network::ITcpListenSock*, ErrInfo error) override { error.MarkHandled(); }

  std::vector<std::shared_ptr<Network::ITcpSock>> Accepted() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _accepted;
  }
  bool WaitForAccepted(size_t count, std::chrono::milliseconds timeout) const {
    return test_support::WaitFor([&] { return Accepted().size() >= count; }, timeout);
  }

  std::shared_ptr<RecordingOwner> connections = std::make_shared<RecordingOwner>();

 private:
  const bool _accept;
  mutable std::mutex _mutex;
  std::vector<std::shared_ptr<Network::ITcpSock>> _accepted;
};

class TcpListenSockTest : public ::testing::Test {
 protected:
  std::shared_ptr<Network::ITcpListenSock> Listen(Network::INetManager& loop,
                                                  const std::shared_ptr<Network::ITcpListenSockManager>& owner,
                                                  bool tls = false) {
    auto listener = loop.CreateTcpListenSock();
    Network::TcpListenSockParams params;
    params.SockParams.LocalAddr = Network::SockAddr(L"127.0.0.1", 0);
    params.SockParams.AcceptTls = tls;
    params.Owner = owner;
    // Port 0 lets the system choose; the test reads the port back.
    EXPECT_TRUE(listener->Open(params).IsOk());
    _address = BoundAddress(dynamic_cast<Network::BaseSock&>(*listener));
    return listener;
  }

  ScopedStreamDebugLog _log;
  Network::NetManager _loop{L"Ingest", true, false};
  Network::SockAddr _address;
};

}  // namespace net_test
