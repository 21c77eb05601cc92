// Multicast through the UDP socket, inside a network namespace the test makes (so the machine's
// own interfaces are never touched): a socket that joins 239.1.2.3:5000 on the loopback interface
// receives what a socket sending through that interface sends to the group.

#include <gtest/gtest.h>

#include <chrono>

#include "net/loop/net_manager.h"
#include "net/udp/udp_sock.h"
#include "support/network_namespace.h"
#include "support/recording_receiver.h"
#include "support/stream_debug_log.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

// 0 when the group's datagram arrived, else the number of the step that failed. Run on the
// namespace's thread, so that the loop's threads start inside it; everything it makes is gone
// when it returns.
int ReceiveFromTheGroupResult() {
  net_test::ScopedStreamDebugLog log;
  NetManager loop(L"Multicast", true, false);
  auto receiver = std::make_shared<net_test::RecordingReceiver>();
  auto member = loop.CreateUdpSock();
  UdpSockOpenParams join;
  join.Multicast = true;
  join.LocalAddr = SockAddr(L"239.1.2.3", 5000);
  join.Receiver = receiver;
  if (!member->Open(join).IsOk()) return 1;
  auto sender = loop.CreateUdpSock();
  UdpSockOpenParams send;
  send.Multicast = true;
  if (!sender->Open(send).IsOk()) return 2;
  if (!sender->Send("to the group", 12, join.LocalAddr).IsOk()) return 3;
  if (!receiver->WaitForDatagrams(1, 5s)) return 4;
  return receiver->Payloads()[0] == "to the group" ? 0 : 5;
}

TEST(UdpMulticast, AJoinedGroupReceivesInsideANetworkNamespace) {
  test_support::NamespaceThread space;
  if (!space.Permitted()) GTEST_SKIP() << "no network namespace: " << space.Error();
  ASSERT_TRUE(space.Error().empty()) << space.Error();
  // A new namespace's loopback interface carries no multicast until it is told to.
  ASSERT_TRUE(space.Ip({"link", "set", "lo", "multicast", "on"}));
  EXPECT_EQ(space.Run(ReceiveFromTheGroupResult), 0);
}

}  // namespace
