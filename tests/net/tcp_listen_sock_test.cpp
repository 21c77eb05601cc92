// The listening socket: many connects accepted at once, an owner that refuses or is gone, running
// out of descriptors without a busy loop, accepted connections placed on the least-loaded loop,
// and the open failures (the TLS branch is tested with the TLS socket).

#include "net/tcp/tcp_listen_sock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/threads/timed_lock_guard.h"
#include "net/loop/net_manager.h"
#include "net/loop/net_manager_multi.h"
#include "net/tcp/tcp_sock.h"
#include "support/plain_tcp.h"
#include "support/recording_owner.h"
#include "support/stream_debug_log.h"
#include "support/test_sock.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using net_test::PlainConnection;
using net_test::RecordingOwner;

// Owns every accepted connection with one recording owner, or refuses them all.
class AcceptingOwner : public ITcpListenSockManager {
 public:
  explicit AcceptingOwner(bool accept = true) : _accept(accept) {}

  std::weak_ptr<ITcpSockManager> OnAccept(ITcpListenSock*, std::shared_ptr<ITcpSock> socket) override {
    std::lock_guard<std::mutex> lock(_mutex);
    _accepted.push_back(socket);
    if (!_accept) return {};
    return connections;
  }
  void OnError(ITcpListenSock*, ErrInfo error) override { error.MarkHandled(); }

  std::vector<std::shared_ptr<ITcpSock>> Accepted() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _accepted;
  }
  bool WaitForAccepted(size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Accepted().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::shared_ptr<RecordingOwner> connections = std::make_shared<RecordingOwner>();

 private:
  const bool _accept;
  mutable std::mutex _mutex;
  std::vector<std::shared_ptr<ITcpSock>> _accepted;
};

class TcpListenSockTest : public ::testing::Test {
 protected:
  std::shared_ptr<ITcpListenSock> Listen(INetManager& loop, const std::shared_ptr<ITcpListenSockManager>& owner,
                                         bool tls = false) {
    auto listener = loop.CreateTcpListenSock();
    TcpListenSockParams params;
    params.SockParams.LocalAddr = SockAddr(L"127.0.0.1", 0);
    params.SockParams.AcceptTls = tls;
    params.Owner = owner;
    // Port 0 lets the system choose; the test reads the port back.
    EXPECT_TRUE(listener->Open(params).IsOk());
    _address = net_test::BoundAddress(dynamic_cast<BaseSock&>(*listener));
    return listener;
  }

  net_test::ScopedStreamDebugLog _log;
  NetManager _loop{L"Ingest", true, false};
  SockAddr _address;
};

TEST_F(TcpListenSockTest, FiftySimultaneousConnectsAreAllAcceptedAndServed) {
  auto owner = std::make_shared<AcceptingOwner>();
  auto listener = Listen(_loop, owner);
  std::vector<PlainConnection> clients;
  for (int i = 0; i < 50; ++i) clients.push_back(PlainConnection::Connect(_address));
  ASSERT_TRUE(owner->WaitForAccepted(50, 5s));
  for (auto& client : clients) ASSERT_TRUE(client.SendAll("hello"));
  EXPECT_TRUE(owner->connections->WaitForBytes(250, 5s));
  for (const auto& socket : owner->Accepted()) {
    EXPECT_EQ(socket->GetState(), TcpSockState::Connected);
    EXPECT_EQ(socket->GetParams().RemoteAddr.AddressToString(), L"127.0.0.1");
  }
  EXPECT_EQ(_loop.GetNumSockets(), 51u);
  EXPECT_EQ(owner->connections->Connects(), 0u) << "accepted sockets get no OnConnect";
}

TEST_F(TcpListenSockTest, AnOwnerThatRefusesGetsThePeerClosed) {
  auto owner = std::make_shared<AcceptingOwner>(false);
  auto listener = Listen(_loop, owner);
  PlainConnection client = PlainConnection::Connect(_address);
  ASSERT_TRUE(owner->WaitForAccepted(1, 5s));
  EXPECT_TRUE(client.WaitForPeerClose(5s));
  // The peer sees the shutdown just before the descriptor is closed.
  EXPECT_TRUE(net_test::ClosesSoon(owner->Accepted()[0]));
}

TEST_F(TcpListenSockTest, WithTheOwnerGoneNothingIsAcceptedAndTheLoopRests) {
  auto owner = std::make_shared<AcceptingOwner>();
  auto listener = Listen(_loop, owner);
  owner.reset();
  PlainConnection client = PlainConnection::Connect(_address);
  ASSERT_TRUE(client.IsValid()) << "the system completes the connection in the backlog";
  const uint32_t tid = _loop.GetServiceThreadId();
  const auto before = net_test::ThreadCpuTime(tid);
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(net_test::ThreadCpuTime(tid) - before, 20ms);
  EXPECT_EQ(_loop.GetNumSockets(), 1u);
  EXPECT_FALSE(client.WaitForPeerClose(50ms));
}

TEST_F(TcpListenSockTest, RunningOutOfDescriptorsFailsTheAcceptWithoutSpinningAndRecovers) {
#ifdef TREVANNA_SANITIZED
  // A sanitizer probes memory through a pipe; with no descriptor left its checks on every thread
  // report objects as unreadable.
  GTEST_SKIP() << "sanitized builds need free descriptors for their own checks";
#endif
  auto owner = std::make_shared<AcceptingOwner>();
  auto listener = Listen(_loop, owner);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit saved = limit;
  // The client's socket is made first; then the limit becomes the lowest free descriptor number
  // and only then does the client connect, so the loop cannot accept before the accept would fail.
  const int clientFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(clientFd, 0);
  PlainConnection client(clientFd);
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  limit.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_EQ(connect(clientFd, _address.GetSockAddr(), Network::SockAddr::GetSockAddrLength()), 0);
  ASSERT_TRUE(_log.Log().WaitForLine(L"server socket: accept failed", 5s)) << _log.Log().Dump();
  const uint32_t tid = _loop.GetServiceThreadId();
  const auto before = net_test::ThreadCpuTime(tid);
  std::this_thread::sleep_for(500ms);
  const auto spent = net_test::ThreadCpuTime(tid) - before;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_LT(spent, 50ms) << "the listener spins while descriptors are out";
  EXPECT_LE(_log.Log().CountLines(L"server socket: accept failed"), 10u);
  EXPECT_TRUE(owner->WaitForAccepted(1, 5s)) << "accepting recovers";
}

TEST_F(TcpListenSockTest, AcceptedConnectionsGoToTheLeastLoadedLoop) {
  NetManagerMulti multi(L"X", true, 3, false);
  auto owner = std::make_shared<AcceptingOwner>();
  auto listener = Listen(multi, owner);  // on child 0, which then carries its load
  EXPECT_EQ(listener->GetNetManager(), multi.GetChildren()[0].get());
  PlainConnection first = PlainConnection::Connect(_address);
  ASSERT_TRUE(owner->WaitForAccepted(1, 5s));
  PlainConnection second = PlainConnection::Connect(_address);
  ASSERT_TRUE(owner->WaitForAccepted(2, 5s));
  EXPECT_EQ(owner->Accepted()[0]->GetNetManager(), multi.GetChildren()[1].get());
  EXPECT_EQ(owner->Accepted()[1]->GetNetManager(), multi.GetChildren()[2].get());
  EXPECT_EQ(multi.GetNumSockets(), 3u);
  ASSERT_TRUE(second.SendAll("on loop 2"));
  EXPECT_TRUE(owner->connections->WaitForBytes(9, 5s));
}

TEST_F(TcpListenSockTest, OpenFailuresHaveTheirTextsAndAListeningSocketIsNotOpenedAgain) {
  auto owner = std::make_shared<AcceptingOwner>();
  auto listener = _loop.CreateTcpListenSock();
  ErrInfo undefined = listener->Open(TcpListenSockParams());
  EXPECT_EQ(undefined.GetErrorText(), L"server socket: undefined local address for listening");
  undefined.MarkHandled();

  auto first = Listen(_loop, owner);
  TcpListenSockParams taken;
  taken.SockParams.LocalAddr = _address;
  taken.Owner = owner;
  ErrInfo bind = listener->Open(taken);
  EXPECT_NE(bind.GetErrorText().find(L") bind() has failed; host = \"" + _address.ToString() + L"\"; Error: "),
            std::wstring::npos)
      << bind.GetErrorText().c_str();
  bind.MarkHandled();

  ErrInfo again = first->Open(taken);
  EXPECT_EQ(again.GetErrorText(), L"server socket: already listening");
  again.MarkHandled();
  PlainConnection client = PlainConnection::Connect(_address);
  EXPECT_TRUE(owner->WaitForAccepted(1, 5s)) << "the first open still listens";
  EXPECT_EQ(_loop.GetNumSockets(), 2u);
}

}  // namespace
