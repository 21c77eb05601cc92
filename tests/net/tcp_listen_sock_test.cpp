// The listening socket: many connects accepted at once, an owner that refuses or is gone or is
// slow to take what the peer sends at once, accepted connections placed on the least-loaded loop,
// and the open failures (the TLS branch is tested with the TLS socket). Running out of descriptors
// is in tcp_listen_sock_plain_test.cpp.

#include "net/tcp/tcp_listen_sock.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "net/loop/net_manager.h"
#include "net/loop/net_manager_multi.h"
#include "net/tcp/tcp_sock.h"
#include "support/plain_tcp.h"
#include "support/recording_owner.h"
#include "support/tcp_listening.h"
#include "support/test_sock.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;
using net_test::AcceptingOwner;
using net_test::PlainConnection;
using net_test::TcpListenSockTest;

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

// Audio rides on links as small frames: neither end may hold a write back until the peer
// acknowledges the one before.
TEST_F(TcpListenSockTest, BothEndsOfAConnectionSendEachWriteAtOnce) {
  auto owner = std::make_shared<AcceptingOwner>();
  auto listener = Listen(_loop, owner);
  auto outgoing = _loop.CreateTcpSock();
  TcpSockParams params;
  params.RemoteAddr = _address;
  params.Owner = owner->connections;
  ASSERT_TRUE(outgoing->Open(params).IsOk());
  ASSERT_TRUE(owner->WaitForAccepted(1, 5s));
  for (const std::shared_ptr<ITcpSock>& socket : {outgoing, owner->Accepted()[0]}) {
    int noDelay = 0;
    socklen_t length = sizeof(noDelay);
    ASSERT_EQ(getsockopt(dynamic_cast<TcpSock&>(*socket).GetHandle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
  }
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
  // Real time: the loop's CPU time over 300 ms.
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(net_test::ThreadCpuTime(tid) - before, 20ms);
  EXPECT_EQ(_loop.GetNumSockets(), 1u);
  EXPECT_FALSE(client.WaitForPeerClose(50ms));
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

// An owner slow to take a connection that another loop will serve: what the peer sent at once
// waits for it, unread.
TEST_F(TcpListenSockTest, WhatAPeerSendsBeforeItsOwnerTakesItIsDelivered) {
  struct SlowOwner : AcceptingOwner {
    std::weak_ptr<ITcpSockManager> OnAccept(ITcpListenSock* listener, std::shared_ptr<ITcpSock> socket) override {
      pollfd readable{dynamic_cast<BaseSock&>(*socket).GetHandle(), POLLIN, 0};
      EXPECT_EQ(poll(&readable, 1, 5000), 1);
      // Real time: a loop already serving the connection would read and drop the bytes meanwhile.
      std::this_thread::sleep_for(50ms);
      return AcceptingOwner::OnAccept(listener, std::move(socket));
    }
  };
  NetManagerMulti multi(L"X", true, 2, false);
  auto owner = std::make_shared<SlowOwner>();
  auto listener = Listen(multi, owner);
  PlainConnection client = PlainConnection::Connect(_address);
  ASSERT_TRUE(client.SendAll("first words"));
  EXPECT_TRUE(owner->connections->WaitForBytes(11, 5s));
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
