// The self-reopening UDP socket with its opener's real 5-second period: a socket whose port was
// taken opens by itself once the port is free and receives without a call by its owner; one that
// its owner closed meanwhile is not opened.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "net/loop/net_manager.h"
#include "net/udp/udp_sock_auto.h"
#include "support/free_port.h"
#include "support/recording_receiver.h"
#include "support/stream_debug_log.h"
#include "support/wait_for.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

// A plain socket holding a free loopback port, one that no bind to port 0 of another test takes
// in the seconds after the holder lets it go.
std::shared_ptr<IUdpSock> TakePort(INetManager& loop, SockAddr& address) {
  auto holder = loop.CreateUdpSock();
  UdpSockOpenParams params;
  params.LocalAddr = SockAddr(L"127.0.0.1", test_support::FreeUdpPort());
  EXPECT_TRUE(holder->Open(params).IsOk());
  address = params.LocalAddr;
  return holder;
}

TEST(UdpSockAutoReopen, OpensWithin5SecondsOfThePortBeingFreedUnlessClosed) {
  net_test::ScopedStreamDebugLog log;
  NetManager loop(L"Ingest", true, false);
  SockAddr kept;
  SockAddr closed;
  auto keptHolder = TakePort(loop, kept);
  auto closedHolder = TakePort(loop, closed);

  auto receiver = std::make_shared<net_test::RecordingReceiver>();
  auto waiting = UdpSockAuto::Create(loop);
  auto abandoned = UdpSockAuto::Create(loop);
  UdpSockOpenParams params;
  params.Receiver = receiver;
  params.LocalAddr = kept;
  ErrInfo first = waiting->Open(params);
  ASSERT_FALSE(first.IsOk());
  first.MarkHandled();
  params.LocalAddr = closed;
  ErrInfo second = abandoned->Open(params);
  ASSERT_FALSE(second.IsOk());
  second.MarkHandled();
  abandoned->Close();

  keptHolder->Close();
  closedHolder->Close();
  const auto freed = std::chrono::steady_clock::now();
  auto sender = loop.CreateUdpSock();
  ASSERT_TRUE(sender->Open(UdpSockOpenParams()).IsOk());
  // A datagram at every look, until one arrives.
  test_support::WaitFor(
      [&] {
        (void)sender->Send("hello", 5, kept);
        return !receiver->Datagrams().empty();
      },
      6s);
  ASSERT_FALSE(receiver->Datagrams().empty()) << "not reopened within 6 s";
  EXPECT_LE(std::chrono::steady_clock::now() - freed, 5500ms);
  EXPECT_NE(waiting->GetActiveSock(), nullptr);
  EXPECT_TRUE(waiting->Send("x", 1, kept).IsOk());

  // The closed one was passed over in the same pass and stays closed.
  EXPECT_EQ(abandoned->GetActiveSock(), nullptr);
  params.LocalAddr = closed;
  auto check = loop.CreateUdpSock();
  EXPECT_TRUE(check->Open(params).IsOk()) << "the closed socket took its port after all";
}

}  // namespace
